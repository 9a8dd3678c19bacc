/*
 * Declares a window that owns its GTK window, its WebKit view and the content manager through
 * which the page sends messages. Creating it starts the page load and, unless the options say
 * hidden, shows it. DestroyNative empties the three handles together, and the public operations
 * then do nothing or return empty values, so the object may outlive its native window.
 */
#pragma once
// A top-level GTK window holding one web view that shows an embedded page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/gtk/owned.hpp"
#include "shell/gtk/web_host.hpp"
#include "shell/shell_base.hpp"

namespace stillwend::shell::gtk {

class GtkShell;

class WebWindow final : public WindowBase {
 public:
  WebWindow(GtkShell& shell, const WebHost& web, WindowOptions options);
  ~WebWindow() override;

  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  bool IsVisible() const override;
  void SetContentSize(int width, int height) override;
  Rect Bounds() const override;
  void SetPosition(int x, int y) override;
  void Center() override;

  // Runs a script in the page; held until the page has loaded.
  void RunInPage(const std::string& script);
  // Borrowed, and null once the native window is destroyed.
  WebKitWebView* View() const { return view_.get(); }

 protected:
  void DestroyNative() override;

 private:
  void Apply(const WindowOptions& options);
  void ChooseVisual();
  Rect WorkArea() const;
  void FitContent(int width, int height);
  void Disconnect();

  // Signal handlers are plain functions that receive this object as their last argument, so they
  // must be disconnected before it goes away.
  static void Realized(GtkWidget* widget, gpointer self);
  static void CompositedChanged(GdkScreen* screen, gpointer self);
  static gboolean Configured(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean FocusLost(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean DeleteRequested(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean KeyLeftOver(GtkWidget*, GdkEventKey* event, gpointer self);
  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self);
  static GtkWidget* NewViewRequested(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void ProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean CallReceived(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
  static void SizeReported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  bool FromOurPage() const;

  // Held by reference, so the shell has to outlive the window.
  GtkShell& shell_;
  Object<GtkWindow> window_;
  Object<WebKitUserContentManager> content_;
  Object<WebKitWebView> view_;
  // False again whenever a new load starts, and true once it finishes; it decides whether
  // RunInPage runs a script or queues it.
  bool loaded_ = false;
  std::vector<std::string> held_;  // scripts waiting for the page to load
  // The size in the latest configure event, kept to tell a resize from a move.
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};

}  // namespace stillwend::shell::gtk
