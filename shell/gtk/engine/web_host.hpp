#pragma once
// The engine's side shared by every page: one context (so the panel and the
// cards share one web process), the scheme that serves the embedded pages,
// and the page runtime that each page's content manager injects.
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/gtk/owned.hpp"
#include "shell/gtk/page_host/page_engine.hpp"

namespace stillwend::shell::gtk {

// Addresses of the embedded pages: "app://localhost" followed by the path.
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr const char* kPageScheme = "app";
// Script message channels of the page runtime.
inline constexpr const char* kCallChannel = "stillwendCall";
inline constexpr const char* kSizeChannel = "stillwendSize";
inline constexpr const char* kReadyChannel = "stillwendReady";

bool IsPageAddress(std::string_view uri);

class WebHost {
 public:
  explicit WebHost(PageLookup pages);
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // A content manager with the page runtime and its channels registered.
  Object<WebKitUserContentManager> NewContentManager() const;
  // A view of our context; given a related view, it joins that view's web
  // process. Without a content manager it gets an empty one of its own.
  Object<WebKitWebView> NewView(WebKitUserContentManager* content, WebKitWebView* related) const;

 private:
  static void ServePage(WebKitURISchemeRequest* request, gpointer self);

  PageLookup pages_;
  Object<WebKitWebContext> context_;
  Object<WebKitSettings> settings_;
};

}  // namespace stillwend::shell::gtk
