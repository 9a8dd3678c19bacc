#include "shell/gtk/page_host/web_shell.hpp"

#include "shell/gtk/program/tray_icon.hpp"
#include "shell/gtk/page_host/web_window.hpp"
#include "shell/page_events.hpp"

namespace stillwend::shell::gtk {

namespace {

// How long after the tray icon has embedded the pages start loading, so
// that the icon is drawn first; and how long a start without a tray host
// waits for one before loading them anyway.
constexpr guint kAfterEmbeddedMs = 300;
constexpr guint kWithoutTrayMs = 3000;

}  // namespace

WebShell::WebShell(Preload preload, bool watchResume)
    : GtkShell(watchResume), settled_(preload == Preload::atOnce) {}

WebShell::~WebShell() = default;

void WebShell::LoopStarting() { Settle(kWithoutTrayMs); }

void WebShell::LoopEnded() {
  if (settleSource_ != 0) g_source_remove(settleSource_);
  settleSource_ = 0;
}

// A hidden window's page loads ahead of its first showing, as the page is
// meant to exist from the window's creation; the wait keeps the engine's
// start out of the way of the program's own.
std::shared_ptr<WindowBase> WebShell::MakeWindow(const WindowOptions& options) {
  auto window = std::make_shared<WebWindow>(*this, options);
  if (options.hidden) {
    if (settled_) {
      window->LoadPage();
    } else {
      waitingPages_.push_back(window);
    }
  }
  return window;
}

void WebShell::Settle(guint delayMs) {
  if (settled_) return;
  if (settleSource_ != 0) g_source_remove(settleSource_);
  settleSource_ = g_timeout_add_full(G_PRIORITY_LOW, delayMs, &WebShell::LoadWaitingPages, this, nullptr);
}

gboolean WebShell::LoadWaitingPages(gpointer data) {
  auto* self = static_cast<WebShell*>(data);
  self->settleSource_ = 0;
  self->settled_ = true;
  for (auto waiting = std::move(self->waitingPages_); const auto& weak : waiting) {
    if (auto window = weak.lock()) window->LoadPage();
  }
  self->waitingPages_.clear();
  return G_SOURCE_REMOVE;
}

void WebShell::TrayCreated(TrayIcon& tray) {
  tray.OnShown([this] { Settle(kAfterEmbeddedMs); });
}

Result<PageEngine*> WebShell::Engine() {
  if (engine_) return engine_.get();
  auto loaded = LoadPageEngine([this](std::string_view path) { return FindPage(path); });
  if (!loaded) {
    if (tellEngineFailure_) {
      tellEngineFailure_(loaded.error());
    } else if (!engineFailureTold_) {
      g_warning("%s", loaded.error().message.c_str());
    }
    engineFailureTold_ = true;
    return loaded.error();
  }
  engine_ = std::move(*loaded);
  return engine_.get();
}

void WebShell::TellEngineFailures(std::function<void(const Error&)> tell) { tellEngineFailure_ = std::move(tell); }

Status WebShell::PreparePages() {
  auto engine = Engine();
  if (!engine) return engine.error();
  return Ok();
}

void WebShell::WarmPages() {
  if (engine_) engine_->Warm();
}

const Page* WebShell::AnyOpenPage() const {
  for (const auto& window : OpenWindows()) {
    if (const Page* page = static_cast<WebWindow&>(*window).LoadedPage()) return page;
  }
  return nullptr;
}

void WebShell::DeliverEvent(std::string_view event, const std::string& payloadJson) {
  const std::string script = EventScript(event, payloadJson);
  for (const auto& window : OpenWindows()) static_cast<WebWindow&>(*window).Deliver(event, script);
}

void WebShell::RouteCalls(std::function<void(std::string, std::string, Reply)> route) { route_ = std::move(route); }

void WebShell::PageCall(std::string name, std::string argsJson, Reply reply) {
  if (route_) return route_(std::move(name), std::move(argsJson), std::move(reply));
  Dispatch(std::move(name), std::move(argsJson), std::move(reply));
}

}  // namespace stillwend::shell::gtk
