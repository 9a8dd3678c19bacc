// The entry point of the web engine module.
#include "shell/gtk/engine/web_host.hpp"
#include "shell/gtk/engine/web_page.hpp"
#include "shell/gtk/page_host/page_engine.hpp"

namespace stillwend::shell::gtk {
namespace {

class WebEngine final : public PageEngine {
 public:
  explicit WebEngine(PageLookup pages) : web_(std::make_shared<WebHost>(std::move(pages))) {}
  ~WebEngine() override {
    if (warm_) g_signal_handlers_disconnect_by_data(warm_.get(), this);
  }

  std::unique_ptr<Page> Open(const std::string& url, bool transparent, PageHost& host, const Page* related) override {
    WebKitWebView* joined = related ? WEBKIT_WEB_VIEW(related->Widget()) : warm_.get();
    return std::make_unique<WebPage>(web_, url, transparent, host, joined);
  }

  // An empty view whose web process the pages join.
  void Warm() override {
    if (warm_) return;
    warm_ = web_->NewView(nullptr, nullptr);
    g_signal_connect(warm_.get(), "web-process-terminated", G_CALLBACK(&WebEngine::WarmProcessEnded), this);
    webkit_web_view_load_uri(warm_.get(), "about:blank");
  }

 private:
  // Pages then start a process of their own again.
  static void WarmProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<WebEngine*>(data);
    g_signal_handlers_disconnect_by_data(view, self);
    self->warm_.reset();
  }

  // Shared with the pages, which may outlive the engine when the shell goes.
  std::shared_ptr<WebHost> web_;
  Object<WebKitWebView> warm_;
};

}  // namespace
}  // namespace stillwend::shell::gtk

extern "C" __attribute__((visibility("default"))) stillwend::shell::gtk::PageEngine* stillwend_open_page_engine(
    stillwend::shell::gtk::PageLookup pages) {
  return new stillwend::shell::gtk::WebEngine(std::move(pages));
}
