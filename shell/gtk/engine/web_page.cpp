#include "shell/gtk/engine/web_page.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

namespace stillwend::shell::gtk {

namespace {

bool OnMainThread() { return g_main_context_is_owner(g_main_context_default()); }

// A page call's promise, kept until the call's task has its result. It is
// settled once, on the main thread; one dropped unanswered is rejected.
class PendingReply {
 public:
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
      context_.release();
      return;
    }
    Answer(Error{"the call was dropped"});
  }

  void Answer(const Result<std::string>& result) {
    if (!reply_) return;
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

// A page whose web process keeps going away is let go after this many new
// starts; its window then waits for it no longer.
constexpr int kMostRestarts = 3;

std::string_view UriOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

int IntAt(JSCValue* array, guint index) {
  Object<JSCValue> item(jsc_value_object_get_property_at_index(array, index));
  return item && jsc_value_is_number(item.get()) ? jsc_value_to_int32(item.get()) : 0;
}

}  // namespace

WebPage::WebPage(std::shared_ptr<const WebHost> web, const std::string& url, bool transparent, PageHost& host,
                 WebKitWebView* related)
    : web_(std::move(web)),
      host_(host),
      content_(web_->NewContentManager()),
      pictures_(g_cancellable_new()),
      address_(std::string(kPageOrigin) + (url.starts_with('/') ? "" : "/") + url) {
  view_ = web_->NewView(content_.get(), related);
  WebKitWebView* v = view_.get();
  if (transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(v, &clear);
  }
  g_signal_connect(v, "load-changed", G_CALLBACK(&WebPage::LoadChanged), this);
  g_signal_connect(v, "load-failed", G_CALLBACK(&WebPage::LoadFailed), this);
  g_signal_connect(v, "decide-policy", G_CALLBACK(&WebPage::DecidePolicy), this);
  g_signal_connect(v, "create", G_CALLBACK(&WebPage::NewViewRequested), this);
  g_signal_connect(v, "context-menu", G_CALLBACK(&WebPage::ContextMenu), this);
  g_signal_connect(v, "context-menu-dismissed", G_CALLBACK(&WebPage::ContextMenuDismissed), this);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(&WebPage::ProcessEnded), this);
  g_signal_connect(v, "notify::uri", G_CALLBACK(&WebPage::AddressChanged), this);
  g_signal_connect(content_.get(), (std::string("script-message-with-reply-received::") + kCallChannel).c_str(),
                   G_CALLBACK(&WebPage::CallReceived), this);
  g_signal_connect(content_.get(), (std::string("script-message-received::") + kSizeChannel).c_str(),
                   G_CALLBACK(&WebPage::SizeReported), this);
  g_signal_connect(content_.get(), (std::string("script-message-received::") + kReadyChannel).c_str(),
                   G_CALLBACK(&WebPage::ReadyReported), this);
  webkit_web_view_load_uri(v, address_.c_str());
}

WebPage::~WebPage() {
  g_cancellable_cancel(pictures_.get());
  if (restartSource_ != 0) g_source_remove(restartSource_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void WebPage::RunScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebPage::HandOver(const std::string& script) {
  if (handedOver_) webkit_user_content_manager_remove_script(content_.get(), handedOver_.get());
  // Added after the page runtime, which the content manager's first script holds.
  handedOver_.reset(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), handedOver_.get());
}

void WebPage::Reload() { webkit_web_view_reload(view_.get()); }

void WebPage::Picture(std::function<void(cairo_surface_t*)> done) {
  using Done = std::function<void(cairo_surface_t*)>;
  webkit_web_view_get_snapshot(
      view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, pictures_.get(),
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (!gone) (*done)(picture);
        if (picture) cairo_surface_destroy(picture);
      },
      new Done(std::move(done)));
}

bool WebPage::ShowsOurPage() const { return IsPageAddress(UriOf(view_.get())); }

// The engine reports a load finished once the document's resources are in,
// which can be before its module scripts have run; the page runtime tells
// when the page itself is ready instead.
void WebPage::LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WebPage*>(data)->host_.PageLoadStarted();
}

// A page that cannot load never says it is ready; its window is not kept
// waiting for it.
gboolean WebPage::LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  self->host_.PageLoaded();
  self->host_.PageReady();
  return FALSE;
}

// The page runtime says "loaded" once the page's scripts have run, and
// "ready" once the page shows what it should.
void WebPage::ReadyReported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!self->ShowsOurPage() || !jsc_value_is_string(message)) return;
  char* text = jsc_value_to_string(message);
  const std::string_view said = text ? text : "";
  if (said == "loaded") self->host_.PageLoaded();
  if (said == "ready") {
    self->restarts_ = 0;
    self->host_.PageReady();
  }
  g_free(text);
}

gboolean WebPage::DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
      return FALSE;
  }
}

GtkWidget* WebPage::NewViewRequested(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean WebPage::ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  // Text fields keep their editing menu; elsewhere a page has nothing to offer.
  if (!webkit_hit_test_result_context_is_editable(hit) && !webkit_hit_test_result_context_is_selection(hit)) {
    return TRUE;
  }
  static_cast<WebPage*>(data)->host_.PagePopupOpened();
  return FALSE;
}

void WebPage::ContextMenuDismissed(WebKitWebView*, gpointer data) { static_cast<WebPage*>(data)->host_.PagePopupClosed(); }

// The engine forgets a page whose web process has gone, and tells of it only
// for some causes: the network process may have it ended too (as it does now
// and then when two pages start loading at once in a process started for
// both), and a page in a hidden window is then left blank for good. Whatever
// the cause, the view's address empties: the page is made again from its own
// address, as a reload would find none before the first load was committed.
void WebPage::AddressChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (UriOf(view).empty()) static_cast<WebPage*>(data)->RestartSoon();
}

// A requested end stays ended; a crashed page comes back as it starts.
void WebPage::ProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return self->RestartSoon();
  if (self->restartSource_ != 0) g_source_remove(self->restartSource_);
  self->restartSource_ = 0;
}

// From the main loop, once the engine has told everything of the end.
void WebPage::RestartSoon() {
  if (restartSource_ == 0) restartSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &WebPage::Restart, this, nullptr);
}

gboolean WebPage::Restart(gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  self->restartSource_ = 0;
  if (++self->restarts_ > kMostRestarts) {
    self->host_.PageLoaded();
    self->host_.PageReady();
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_load_uri(self->view_.get(), self->address_.c_str());
  return G_SOURCE_REMOVE;
}

gboolean WebPage::CallReceived(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  if (!self->ShowsOurPage()) {
    pending->Answer(Error{"calls are only taken from the program's own pages"});
    return TRUE;
  }
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto call = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (call.is_discarded() || !call.is_object() || !call["name"].is_string() || !call["args"].is_array()) {
    pending->Answer(Error{"malformed call"});
    return TRUE;
  }
  self->host_.PageCalled(call["name"].get<std::string>(), call["args"].dump(),
                         [pending = std::move(pending)](Result<std::string> result) { pending->Answer(result); });
  return TRUE;
}

void WebPage::SizeReported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!self->ShowsOurPage() || !jsc_value_is_array(message)) return;
  const int width = IntAt(message, 0);
  const int height = IntAt(message, 1);
  if (width > 0 && height > 0) self->host_.PageSized(width, height);
}

}  // namespace stillwend::shell::gtk
