#include "shell/gtk/engine/web_host.hpp"

#include <gio/gio.h>

#include <string>

// The page runtime's source, carried inside the program.
extern const std::string_view kPageRuntimeJs;

namespace stillwend::shell::gtk {

namespace {

using UserScript = Owned<WebKitUserScript, &webkit_user_script_unref>;

}  // namespace

void WebHost::ServePage(WebKitURISchemeRequest* request, gpointer data) {
  const auto& self = *static_cast<const WebHost*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const PageFile* file = IsPageAddress(uri) ? self.pages_(webkit_uri_scheme_request_get_path(request)) : nullptr;
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes live as long as the program, so the stream need not copy them.
  Object<GInputStream> stream(
      g_memory_input_stream_new_from_data(file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr));
  Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->bytes.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(file->mimeType).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool IsPageAddress(std::string_view uri) {
  return uri == kPageOrigin || (uri.starts_with(kPageOrigin) && uri[kPageOrigin.size()] == '/');
}

WebHost::WebHost(PageLookup pages) : pages_(std::move(pages)) {
  // No disk cache and no stored site data: the pages come from memory and
  // the program keeps nothing between runs. A memory cache all the same, or
  // the panel's shared module, fetched ahead by its preload, would be
  // fetched and compiled a second time when the panel's script imports it.
  context_ = Object<WebKitWebContext>(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(context_.get(), kPageScheme, &WebHost::ServePage, this, nullptr);
  // Two small pages need no GPU: painting in software spares the web process
  // a GL context and shows a page as soon as it is drawn.
  settings_ = Object<WebKitSettings>(webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-page-cache", FALSE, "javascript-can-open-windows-automatically",
      FALSE, "enable-html5-database", FALSE, "enable-webgl", FALSE, "enable-webaudio", FALSE,
      "enable-site-specific-quirks", FALSE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      nullptr));
}

Object<WebKitUserContentManager> WebHost::NewContentManager() const {
  static const std::string runtime(kPageRuntimeJs);
  Object<WebKitUserContentManager> content(webkit_user_content_manager_new());
  UserScript script(webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kCallChannel, nullptr);
  webkit_user_content_manager_register_script_message_handler(content.get(), kSizeChannel);
  webkit_user_content_manager_register_script_message_handler(content.get(), kReadyChannel);
  return content;
}

Object<WebKitWebView> WebHost::NewView(WebKitUserContentManager* content, WebKitWebView* related) const {
  // A related view brings its context along.
  gpointer view = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings_.get(),
                                         "user-content-manager", content, nullptr)
                          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings",
                                         settings_.get(), "user-content-manager", content, nullptr);
  return Sink(WEBKIT_WEB_VIEW(view));
}

}  // namespace stillwend::shell::gtk
