// The entry point of the web engine module.
#include "shell/gtk/engine/web_host.hpp"
#include "shell/gtk/engine/web_page.hpp"
#include "shell/gtk/page_engine.hpp"

namespace stillwend::shell::gtk {
namespace {

class WebEngine final : public PageEngine {
 public:
  explicit WebEngine(PageLookup pages) : web_(std::make_shared<WebHost>(std::move(pages))) {}

  std::unique_ptr<Page> Open(const std::string& url, bool transparent, PageHost& host, const Page* related) override {
    // Every page comes from this engine, so a related one is one of ours.
    return std::make_unique<WebPage>(web_, url, transparent, host, static_cast<const WebPage*>(related));
  }

 private:
  // Shared with the pages, which may outlive the engine when the shell goes.
  std::shared_ptr<WebHost> web_;
};

}  // namespace
}  // namespace stillwend::shell::gtk

extern "C" __attribute__((visibility("default"))) stillwend::shell::gtk::PageEngine* stillwend_open_page_engine(
    stillwend::shell::gtk::PageLookup pages) {
  return new stillwend::shell::gtk::WebEngine(std::move(pages));
}
