#pragma once
// The web engine behind the windows' pages. It lives in a module of its own,
// loaded when the first page is needed: linked into the program, the engine's
// libraries would be loaded at every start, before the tray icon could show,
// and would weigh on a program whose panel stays closed.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

// What a page tells its window, on the main thread.
class PageHost {
 public:
  virtual void PageLoadStarted() = 0;
  // The page's own scripts have run (or it could not load at all): it takes
  // events from now on.
  virtual void PageLoaded() = 0;
  // The page shows what it should (told once per page, after PageLoaded).
  virtual void PageReady() = 0;
  // The size of the page's content in CSS pixels.
  virtual void PageSized(int width, int height) = 0;
  // A popup of the page (its context menu) opened or closed; it takes the
  // keyboard from the window while it is open.
  virtual void PagePopupOpened() = 0;
  virtual void PagePopupClosed() = 0;
  // A call of the bound objects; `answer` takes the result as JSON text, or
  // the error, on the main thread.
  virtual void PageCalled(std::string name, std::string argsJson,
                          std::function<void(Result<std::string>)> answer) = 0;

 protected:
  ~PageHost() = default;
};

// One embedded page in a web view. Every operation runs on the main thread.
class Page {
 public:
  virtual ~Page() = default;
  virtual GtkWidget* Widget() const = 0;
  virtual void RunScript(const std::string& script) = 0;
  // A script that runs in every new document of the page after the page
  // runtime and before the page's own scripts, in place of the one handed
  // over before: the latest events, so that a page loading now starts from
  // them rather than from its defaults.
  virtual void HandOver(const std::string& script) = 0;
  virtual void Reload() = 0;
  // What the page draws now, on a clear background, in device pixels:
  // handed to `done` on the main thread, or null when it cannot be had.
  // Never handed over once the page is gone.
  virtual void Picture(std::function<void(cairo_surface_t*)> done) = 0;
};

using PageLookup = std::function<const PageFile*(std::string_view path)>;

class PageEngine {
 public:
  virtual ~PageEngine() = default;
  // A page at `url`, an address within the embedded pages, drawn on a clear
  // background when `transparent`. Given a related page, the new one shares
  // its web process.
  virtual std::unique_ptr<Page> Open(const std::string& url, bool transparent, PageHost& host,
                                     const Page* related) = 0;
  // Starts a web process before any page needs one; a page opened later
  // without a related page joins it instead of waiting for its own.
  virtual void Warm() = 0;
};

// The module's entry point, which serves the pages that `pages` finds.
inline constexpr const char* kPageEngineEntry = "stillwend_open_page_engine";
using OpenPageEngineFn = PageEngine* (*)(PageLookup pages);

// Loads the module; the reason when it cannot be loaded.
Result<std::unique_ptr<PageEngine>> LoadPageEngine(PageLookup pages);

}  // namespace stillwend::shell::gtk
