#pragma once
// One embedded page in a WebKit view: loads it (again, whenever its web
// process goes), refuses every other address and every new window, and
// carries the page runtime's messages to its host.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/engine/web_host.hpp"
#include "shell/gtk/owned.hpp"
#include "shell/gtk/page_host/page_engine.hpp"

namespace stillwend::shell::gtk {

class WebPage final : public Page {
 public:
  // Given a related view, the page joins its web process.
  WebPage(std::shared_ptr<const WebHost> web, const std::string& url, bool transparent, PageHost& host,
          WebKitWebView* related);
  ~WebPage() override;
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  GtkWidget* Widget() const override { return GTK_WIDGET(view_.get()); }
  void RunScript(const std::string& script) override;
  void HandOver(const std::string& script) override;
  void Reload() override;
  void Picture(std::function<void(cairo_surface_t*)> done) override;

 private:
  bool ShowsOurPage() const;

  static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer);
  static GtkWidget* NewViewRequested(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer self);
  static void ContextMenuDismissed(WebKitWebView*, gpointer self);
  static void AddressChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void ProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  void RestartSoon();
  static gboolean Restart(gpointer self);
  static gboolean CallReceived(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
  static void SizeReported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void ReadyReported(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  std::shared_ptr<const WebHost> web_;  // serves the page's files
  PageHost& host_;
  Object<WebKitUserContentManager> content_;
  Owned<WebKitUserScript, &webkit_user_script_unref> handedOver_;
  Object<WebKitWebView> view_;
  Object<GCancellable> pictures_;  // cancelled as the page goes
  std::string address_;
  guint restartSource_ = 0;
  int restarts_ = 0;  // since the page was last ready
};

}  // namespace stillwend::shell::gtk
