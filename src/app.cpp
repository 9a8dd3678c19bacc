#include "src/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "src/attention.hpp"
#include "src/log.hpp"
#include "src/menubar.hpp"
#include "src/scheduler.hpp"
#include "src/service.hpp"
#include "platform/local_time.hpp"
#include "platform/signals.hpp"
#include "src/store/store.hpp"

namespace stillwend {

std::string FatalLine(std::chrono::system_clock::time_point when, std::string_view message) {
  const LocalTime local = ToLocalTime(when);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  return std::string(stamp) + " " + std::string(message);
}

void ExitFatally(std::string_view message) {
  const std::string line = FatalLine(std::chrono::system_clock::now(), message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Other threads and the toolkit still run: leave without tearing them down.
  std::_Exit(1);
}

App::App(shell::Shell& shell, Fatal fatal)
    : shell_(shell), fatal_(std::move(fatal)), service_(std::make_shared<Stillwend>(shell)) {}

App::~App() = default;

bool App::prepare(shell::PageSource pages) {
  // Two running copies would each save the settings file whole, dropping
  // each other's changes, and remind twice.
  if (!shell_.RequestSingleInstance()) return false;
  shell_.DeclareEvent(std::string(kStateChanged));
  shell_.RegisterPages(std::move(pages));
  shell_.SetActivationPolicy("accessory");
  // Closing the last window must never end the process: only a quit does.
  shell_.OnAllWindowsClosed([] {});
  shell_.Bind(std::string(kServiceName), service_);
  shell_.OnReady([this] { ready(); });
  // Starting the program again is how a desktop without a tray host reaches
  // the panel.
  shell_.OnSecondInstance([this] {
    if (menuBar_) menuBar_->present();
  });
  return true;
}

void App::ready() {
  auto opened = Store::Open([this](std::string_view name) { return shell_.Folder(name); });
  if (!opened) return fatal_("settings: " + opened.error().message);
  store_ = std::move(*opened);

  log_ = std::make_unique<EventLog>(OpenEventLog([this](std::string_view name) { return shell_.Folder(name); }));
  service_->store = store_.get();

  attention_ = std::make_unique<Attention>(shell_, store_->Presence());
  shell_.OnPresence([attention = attention_.get()](const shell::Presence& presence) { attention->Report(presence); });
  attention_->Watch();
  service_->attention = attention_.get();

  resume_ = std::make_shared<SignalQueue>();
  wake_ = std::make_shared<SignalQueue>();
  sched_ = std::make_unique<Scheduler>(
      *store_, *log_, [service = service_.get()] { service->changed(Ok()); }, resume_, wake_, shell_, *attention_);
  service_->sched = sched_.get();

  menuBar_ = std::make_unique<MenuBar>(shell_, *log_);
  if (Status failed = menuBar_->ready()) return fatal_("tray: " + failed->message);

  shell_.OnResume([sched = sched_.get()] { sched->Wake(); });
  sched_->Start();
}

}  // namespace stillwend
