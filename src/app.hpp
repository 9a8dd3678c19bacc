#pragma once
// Start-up: what is prepared before the shell runs, the ready step that wires
// the store, the log, the scheduler, the service and the tray panel together,
// and the fatal end of a start that cannot go on.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace stillwend {

class Attention;
class EventLog;
class MenuBar;
class Scheduler;
class SignalQueue;
class Stillwend;
class Store;

// "YYYY/MM/DD HH:MM:SS message" in local time, the line a fatal end writes.
std::string FatalLine(std::chrono::system_clock::time_point when, std::string_view message);

// Writes the fatal line to standard error and ends the process with status 1.
[[noreturn]] void ExitFatally(std::string_view message);

class App {
 public:
  // In the program `fatal` never returns; a test's may, and the ready step then stops.
  using Fatal = std::function<void(std::string_view message)>;

  App(shell::Shell& shell, Fatal fatal = ExitFatally);
  ~App();

  // Before the shell runs: the claim of the only running start, the event,
  // the pages, the policy, the listener that keeps the process alive, the
  // bound service and the ready step. False when another start of the
  // program runs: it has been asked to show its panel (or the shell has
  // said why it could not be), and this start ends.
  bool prepare(shell::PageSource pages);
  // The ready step, on the main thread once the shell is ready.
  void ready();

  Stillwend& service() { return *service_; }
  Scheduler* scheduler() { return sched_.get(); }

 private:
  shell::Shell& shell_;
  Fatal fatal_;
  std::shared_ptr<Stillwend> service_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<EventLog> log_;
  std::shared_ptr<SignalQueue> resume_, wake_;
  std::unique_ptr<Attention> attention_;  // outlives the scheduler, which listens to it
  std::unique_ptr<Scheduler> sched_;
  std::unique_ptr<MenuBar> menuBar_;
};

}  // namespace stillwend
