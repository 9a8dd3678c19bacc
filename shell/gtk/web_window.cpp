/*
 * Builds a GTK window around one WebKit view, loads an embedded page into it and joins the two to
 * the shell. GTK and WebKit signals arrive in static handlers that get the window as their data
 * pointer and pass events on to the base class. Scripts for the page wait until its load has
 * finished. In the other direction, a page's calls go through the shell's dispatcher and come back
 * as a promise's result, while its size reports resize the window. Signals are connected before
 * the load starts and disconnected before the widgets are destroyed.
 */
#include "shell/gtk/web_window.hpp"

#include <algorithm>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/screens.hpp"

namespace stillwend::shell::gtk {

namespace {

// Large enough to mean "no limit" to the window manager.
constexpr int kNoLimit = G_MAXSHORT;

// True only while this thread owns the default main context, as it does inside the running main
// loop. Once the loop has ended it is false on the main thread too.
bool OnMainThread() { return g_main_context_is_owner(g_main_context_default()); }

// A page call's promise, kept until the call's task has its result. It is
// settled once, on the main thread; one dropped unanswered is rejected.
class PendingReply {
 public:
  // Takes its own references, because the answer usually comes after the signal handler that
  // received the reply has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(Retain(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!reply_) return;
    if (!OnMainThread()) {
      // The main loop has ended and web objects must not be touched from this
      // thread; the process is on its way out, so the references stay.
      reply_.release();
      // Giving up ownership here keeps the members' destructors from dropping the references on
      // this thread.
      context_.release();
      return;
    }
    Answer(Error{"the call was dropped"});
  }

  // Call it once at most: it empties both members, and the empty reply_ is what tells the
  // destructor that nothing is left to reject.
  void Answer(const Result<std::string>& result) {
    if (result) {
      Object<JSCValue> value(jsc_value_new_string(context_.get(), result->c_str()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_.get(), result.error().message.c_str());
    }
    reply_.reset();
    context_.reset();
  }

 private:
  Owned<WebKitScriptMessageReply, &webkit_script_message_reply_unref> reply_;
  Object<JSCContext> context_;
};

// The address is null before anything is loaded, hence the fallback. The result points into a
// string the web view owns, so use it at once and do not store it.
std::string_view UriOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// Anything but a number gives 0, a missing element included: index 1 of [300] is undefined and so
// 0, which SizeReported then ignores.
int IntAt(JSCValue* array, guint index) {
  Object<JSCValue> item(jsc_value_object_get_property_at_index(array, index));
  return item && jsc_value_is_number(item.get()) ? jsc_value_to_int32(item.get()) : 0;
}

}  // namespace

WebWindow::WebWindow(GtkShell& shell, const WebHost& web, WindowOptions options)
    : WindowBase(shell, std::move(options)), shell_(shell) {
  // The parameter has been moved into the base, so the options are read back from there.
  const WindowOptions& o = Options();
  window_ = Sink(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  content_ = web.NewContentManager();
  view_ = web.NewView(content_.get(), shell.AnyOpenView());
  Apply(o);
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(view_.get()));
  // Makes the view the window's focus widget, so that keys go to the page as soon as the window
  // has the focus.
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));

  GtkWidget* w = GTK_WIDGET(window_.get());
  // Connected before Show below, which realizes the window; later would miss the first native
  // window.
  g_signal_connect(w, "realize", G_CALLBACK(&WebWindow::Realized), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(&WebWindow::Configured), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(&WebWindow::FocusLost), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(&WebWindow::DeleteRequested), this);
  if (o.transparent) {
    g_signal_connect(gtk_widget_get_screen(w), "composited-changed", G_CALLBACK(&WebWindow::CompositedChanged), this);
  }
  WebKitWebView* v = view_.get();
  // After WebKit's own handler, which passes on only the keys the page left alone.
  g_signal_connect_after(v, "key-press-event", G_CALLBACK(&WebWindow::KeyLeftOver), this);
  g_signal_connect(v, "load-changed", G_CALLBACK(&WebWindow::LoadChanged), this);
  g_signal_connect(v, "decide-policy", G_CALLBACK(&WebWindow::DecidePolicy), this);
  g_signal_connect(v, "create", G_CALLBACK(&WebWindow::NewViewRequested), this);
  g_signal_connect(v, "context-menu", G_CALLBACK(&WebWindow::ContextMenu), this);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(&WebWindow::ProcessEnded), this);
  g_signal_connect(content_.get(), (std::string("script-message-with-reply-received::") + kCallChannel).c_str(),
                   G_CALLBACK(&WebWindow::CallReceived), this);
  g_signal_connect(content_.get(), (std::string("script-message-received::") + kSizeChannel).c_str(),
                   G_CALLBACK(&WebWindow::SizeReported), this);

  const std::string& url = o.url;
  // The origin and the address are joined by exactly one added slash if the address lacks its own:
  // "notification.html" and "/notification.html" load the same page.
  webkit_web_view_load_uri(v, (std::string(kPageOrigin) + (url.starts_with('/') ? "" : "/") + url).c_str());
  if (!o.hidden) Show();
}

WebWindow::~WebWindow() {
  // An empty window_ means that DestroyNative has already run.
  if (window_) DestroyNative();
}

void WebWindow::Apply(const WindowOptions& o) {
  GtkWindow* w = window_.get();
  gtk_window_set_title(w, o.title.c_str());
  gtk_window_set_default_size(w, std::max(o.width, 1), std::max(o.height, 1));
  GdkGeometry limits{};
  int mask = 0;
  // The hint covers both axes, so a limit on one needs a harmless value for the other: minWidth
  // 400 with minHeight 0 gives 400 by 1.
  if (o.minWidth > 0 || o.minHeight > 0) {
    limits.min_width = std::max(o.minWidth, 1);
    limits.min_height = std::max(o.minHeight, 1);
    mask |= GDK_HINT_MIN_SIZE;
  }
  // Likewise, maxWidth 500 with maxHeight 0 limits the width to 500 and leaves the height at
  // kNoLimit.
  if (o.maxWidth > 0 || o.maxHeight > 0) {
    limits.max_width = o.maxWidth > 0 ? o.maxWidth : kNoLimit;
    limits.max_height = o.maxHeight > 0 ? o.maxHeight : kNoLimit;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(w, nullptr, &limits, static_cast<GdkWindowHints>(mask));
  gtk_window_set_decorated(w, !o.frameless);
  gtk_window_set_keep_above(w, o.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(w, o.skipTaskbar || o.panel);
  gtk_window_set_skip_pager_hint(w, o.skipTaskbar || o.panel);
  if (o.panel) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (o.transparent) {
    // Two backgrounds have to go: this stops GTK from painting the window's own, and the clear
    // colour below removes the one the web view draws behind the page.
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
    ChooseVisual();
  }
  if (o.position) {
    gtk_window_move(w, o.position->x, o.position->y);
  } else {
    // Must follow the default size set above, since Center works from the size the window is going
    // to have.
    Center();
  }
}

// Transparency needs a visual with alpha, which only a compositing screen
// draws as such; without one the window keeps the plain visual.
void WebWindow::ChooseVisual() {
  if (!Options().transparent || !window_) return;
  GtkWidget* w = GTK_WIDGET(window_.get());
  GdkScreen* screen = gtk_widget_get_screen(w);
  GdkVisual* visual = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
  if (!visual) visual = gdk_screen_get_system_visual(screen);
  if (gtk_widget_get_visual(w) == visual) return;
  // A realized window takes a new visual only through a new native window:
  // a shown one changes at its next showing.
  if (gtk_widget_get_realized(w)) {
    if (gtk_widget_get_visible(w)) return;
    // A hidden window usually stays realized, so its native window is dropped here; the next
    // showing creates one with the new visual, and Realized runs again for it.
    gtk_widget_unrealize(w);
  }
  gtk_widget_set_visual(w, visual);
}

void WebWindow::Show() {
  if (!window_) return;
  // Has to come before the window is presented, because ChooseVisual leaves a visible window as it
  // is. This is also where a compositing change put off while the window was shown takes effect.
  ChooseVisual();
  // Undoes what an earlier ShowInactive switched off.
  gtk_window_set_accept_focus(window_.get(), TRUE);
  gtk_window_set_focus_on_map(window_.get(), TRUE);
  // The time of the click that asked for the window lets the window manager
  // hand it the focus.
  const guint32 time = gtk_get_current_event_time();
  // Read before presenting, which makes the window visible and would hide the difference.
  const bool wasVisible = IsVisible();
  gtk_window_present_with_time(window_.get(), time);
  // A window being mapped only asks for the focus through its map, which
  // window managers may refuse to a utility window; so it asks outright.
  if (!wasVisible) gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window_.get())), time);
}

void WebWindow::ShowInactive() {
  if (!window_) return;
  ChooseVisual();
  // Both settings keep the window from taking the focus, and they stay off until Show turns them
  // on again.
  gtk_window_set_focus_on_map(window_.get(), FALSE);
  gtk_window_set_accept_focus(window_.get(), FALSE);
  gtk_widget_show(GTK_WIDGET(window_.get()));
}

void WebWindow::Hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_.get()));
}

bool WebWindow::IsVisible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_.get())); }

void WebWindow::SetContentSize(int width, int height) {
  // GTK takes only positive sizes here, so 0 or less becomes 1.
  if (window_) gtk_window_resize(window_.get(), std::max(width, 1), std::max(height, 1));
}

Rect WebWindow::Bounds() const {
  if (!window_) return {};
  Rect r;
  gtk_window_get_position(window_.get(), &r.x, &r.y);
  gtk_window_get_size(window_.get(), &r.width, &r.height);
  return r;
}

void WebWindow::SetPosition(int x, int y) {
  if (window_) gtk_window_move(window_.get(), x, y);
}

void WebWindow::Center() {
  if (!window_) return;
  const Rect area = WorkArea();
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  // Half the space left over goes on each side: an 800 by 600 window in a 1920 by 1040 area at 0,0
  // lands at 560,220. A window larger than the area starts before its edge.
  gtk_window_move(window_.get(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// Needs window_ to be set. Before the window is realized it has no native window to ask about, so
// the monitor is found from the position and size GTK has for it; the constructor's call through
// Center takes that way.
Rect WebWindow::WorkArea() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor) return ScreenOf(monitor).workArea;
  Rect bounds = Bounds();
  return ScreenAt(bounds).workArea;
}

void WebWindow::FitContent(int width, int height) {
  const Size fitted = FittedContentSize(width, height, WorkArea());
  int current = 0;
  int currentHeight = 0;
  gtk_window_get_size(window_.get(), &current, &currentHeight);
  // A report that leads to the size the window already has changes nothing, so a page that reports
  // again after a resize does not set off another one.
  if (fitted.width != current || fitted.height != currentHeight) {
    gtk_window_resize(window_.get(), fitted.width, fitted.height);
  }
}

// Does nothing once the window is destroyed. Scripts sent before the load has finished are queued
// in order, and LoadChanged hands them over.
void WebWindow::RunInPage(const std::string& script) {
  if (!view_) return;
  if (!loaded_) {
    held_.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Looks at the address the view shows now, so a message is judged by the page on display when it
// is handled.
bool WebWindow::FromOurPage() const { return view_ && IsPageAddress(UriOf(view_.get())); }

void WebWindow::DestroyNative() {
  // Comes first, while all three objects still exist, so that signals sent during the destruction
  // cannot call back into this window.
  Disconnect();
  held_.clear();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
  view_.reset();
  content_.reset();
  window_.reset();
}

void WebWindow::Disconnect() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  // The screen outlives the window, so a handler left on it would later be called with a dangling
  // pointer. When the window is not transparent there is none to remove.
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_.get())), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

// The allowed functions belong to the native window, so they can be set only once it exists and
// are set again for each new one. With only disableMaximise set, the window keeps move, resize,
// close and minimise.
void WebWindow::Realized(GtkWidget* widget, gpointer data) {
  const WindowOptions& o = static_cast<WebWindow*>(data)->Options();
  if (!o.disableMinimise && !o.disableMaximise) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_CLOSE;
  if (!o.disableMinimise) functions |= GDK_FUNC_MINIMIZE;
  if (!o.disableMaximise) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

void WebWindow::CompositedChanged(GdkScreen*, gpointer self) { static_cast<WebWindow*>(self)->ChooseVisual(); }

gboolean WebWindow::Configured(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // GTK sends this event for moves as well, so only a changed size counts as a resize. The first
  // event differs from the initial 0 by 0 and is reported too. Returning FALSE lets GTK's own
  // handling go on.
  if (event->width != self->lastWidth_ || event->height != self->lastHeight_) {
    self->lastWidth_ = event->width;
    self->lastHeight_ = event->height;
    self->FireResize();
  }
  return FALSE;
}

gboolean WebWindow::FocusLost(GtkWidget*, GdkEventFocus*, gpointer self) {
  static_cast<WebWindow*>(self)->FireBlur();
  return FALSE;
}

gboolean WebWindow::DeleteRequested(GtkWidget*, GdkEvent*, gpointer self) {
  // Closing goes through the close listeners, which may keep the window.
  static_cast<WebWindow*>(self)->Close();
  // Stops GTK's default answer to this signal, which would destroy the window whatever the
  // listeners said.
  return TRUE;
}

gboolean WebWindow::KeyLeftOver(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<WebWindow*>(self)->EscapeUnhandled();
  return TRUE;
}

void WebWindow::LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // Also reached by a reload, so scripts sent while the page starts again are held rather than
    // run in a document about to be replaced.
    self->loaded_ = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  self->loaded_ = true;
  // Handed over in the order they were sent and ahead of the ready-to-show listeners, so a
  // listener that shows the window finds the page already given its events.
  for (auto held = std::move(self->held_); const auto& script : held) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  self->held_.clear();
  self->FireReadyToShow();
}

gboolean WebWindow::DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Only the embedded pages may be shown: they alone can reach the
      // native side.
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && IsPageAddress(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // Other decisions, such as those about responses, are left to WebKit's default handling.
      return FALSE;
  }
}

// Returning null means that a page asking for a new window gets none.
GtkWidget* WebWindow::NewViewRequested(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean WebWindow::ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  // Text fields keep their editing menu; elsewhere a page has nothing to offer.
  return !webkit_hit_test_result_context_is_editable(hit) && !webkit_hit_test_result_context_is_selection(hit);
}

void WebWindow::ProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page comes back as it starts; a requested end stays ended.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

gboolean WebWindow::CallReceived(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                 gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Shared, because the answer may come long after this handler returns. If every holder lets go
  // without answering, the destructor rejects the promise.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  if (!self->FromOurPage()) {
    pending->Answer(Error{"calls are only taken from the program's own pages"});
    return TRUE;
  }
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  // With exceptions turned off, bad JSON comes back as a discarded value, which the check below
  // rejects.
  auto call = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  // The order matters: indexing by name is valid only on an object. A missing member is added as
  // null there and so fails its type check.
  if (call.is_discarded() || !call.is_object() || !call["name"].is_string() || !call["args"].is_array()) {
    pending->Answer(Error{"malformed call"});
    return TRUE;
  }
  // The callback holds the shell and not this window, which may be destroyed before the call is
  // done. A message {"name":"a.B","args":[1]} is dispatched as a.B with the text [1].
  GtkShell& shell = self->shell_;
  shell.Dispatch(call["name"].get<std::string>(), call["args"].dump(),
                 [&shell, pending = std::move(pending)](Result<std::string> result) mutable {
                   // Moved on, so the last reference is always dropped on the main thread.
                   shell.Post([pending = std::move(pending), result = std::move(result)] { pending->Answer(result); });
                 });
  return TRUE;
}

void WebWindow::SizeReported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!self->Options().fitContent || !self->FromOurPage() || !jsc_value_is_array(message)) return;
  const int width = IntAt(message, 0);
  const int height = IntAt(message, 1);
  // Both sides must be positive, so a half-read report such as [420] is dropped instead of
  // shrinking the window.
  if (width > 0 && height > 0) self->FitContent(width, height);
}

}  // namespace stillwend::shell::gtk
