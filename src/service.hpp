#pragma once
// The one object the pages talk to, bound as "Stillwend". It holds no data:
// each method goes to the store or the scheduler, and every change ends in a
// broadcast of the whole state as "state:changed".
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "platform/error.hpp"
#include "src/attention.hpp"
#include "src/page_call.hpp"
#include "src/scheduler.hpp"
#include "src/store/store.hpp"

namespace stillwend {

inline constexpr std::string_view kStateChanged = "state:changed";

// An instant as RFC 3339 local time with its offset ("Z" at UTC) and a
// fraction of up to nine digits, trailing zeros dropped.
std::string Rfc3339(std::chrono::system_clock::time_point instant);

// The JSON form of a snapshot as the pages receive it: as a tree (the result
// of a State call), and as the text that a broadcast carries.
nlohmann::ordered_json StateJson(const State& state);
std::string EncodeState(const State& state);

class Stillwend : public shell::Bindable {
 public:
  explicit Stillwend(shell::Shell& shell) : shell(shell) {}

  // Set by start-up once the shell is ready, before any page can call.
  Store* store = nullptr;
  Scheduler* sched = nullptr;
  Attention* attention = nullptr;

  // A page call: the method's name and its arguments, read here for every
  // backend. Arguments that do not fit are refused before the method runs.
  Result<nlohmann::ordered_json> Invoke(std::string_view method, const nlohmann::json& args) override;

  stillwend::State State() const;
  Status ToggleItem(std::string_view key);
  Status AddCustomItem(const NewItem& item);
  Status DeleteItem(std::string_view key);
  Status SetIntervalMinutes(std::int64_t minutes);
  Status SetLanguage(std::string_view language);
  Status SetAwayMinutes(std::int64_t minutes);
  Status SetHoldWhenBusy(bool hold);
  Status Start();
  Status Stop();
  Status Dismiss(std::string_view action);
  void Quit();

  // The change step: broadcasts a fresh snapshot and passes on the
  // operation's error, else the broadcast's. Of snapshots taken at nearly
  // the same moment on several threads, one taken earlier than one already
  // sent is not sent: the last to reach the pages was taken after the last change.
  Status changed(Status error);

 private:
  // The store keeps a change whose save failed, so what is watched follows
  // what the store holds either way.
  Status presenceChanged(Status error);

  shell::Shell& shell;
  // Snapshots are numbered before they are read, and sent in that order.
  std::atomic<std::uint64_t> snapshotsTaken{0};
  std::mutex sendMu;  // guards snapshotsSent, and keeps the sending in order
  std::uint64_t snapshotsSent = 0;  // the number of the last snapshot sent
};

}  // namespace stillwend
