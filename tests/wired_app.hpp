#pragma once
// The native program wired as start-up wires it (store, event log, the two
// queues, scheduler, service bound as "Stillwend", the "state:changed" event),
// on the shell double and a simulated clock. The scheduler is not started.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_shell.hpp"
#include "simulated_clock.hpp"
#include "src/log.hpp"
#include "src/scheduler.hpp"
#include "src/service.hpp"
#include "platform/signals.hpp"
#include "src/store/store.hpp"

namespace stillwend::testing {

inline constexpr shell::Display kFullHd{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};

// The bounds of a 25-minute countdown, with a margin.
inline constexpr auto kShortestCountdown = std::chrono::seconds(1275);
inline constexpr auto kLongestCountdown = std::chrono::seconds(1726);

// A settings text with only the given built-in items enabled.
inline std::string Settings(const std::vector<std::string>& enabled, std::string_view language = "zh") {
  nlohmann::json states = nlohmann::json::object();
  for (const auto& item : nlohmann::json::parse(kCatalogueJson)) {
    std::string key = item["key"];
    states[key] = std::find(enabled.begin(), enabled.end(), key) != enabled.end();
  }
  return nlohmann::json{{"item_states", states}, {"language", language}}.dump();
}

class WiredApp {
 public:
  // Folders resolve in `appData`, or in a temporary folder of the shell's own.
  explicit WiredApp(std::string_view settingsText = "", std::filesystem::path appData = {}) : shell(std::move(appData)) {
    shell.SetDisplays({kFullHd});
    shell.DeclareEvent(std::string(kStateChanged));
    shell.OnAllWindowsClosed([] {});
    shell.Bind(std::string(kServiceName), service);
    shell.Start();
    auto opened = Store::FromText(shell.AppData() / "Stillwend" / "settings.json", settingsText);
    if (!opened) throw std::runtime_error(opened.error().message);
    store = std::move(*opened);
    service->store = store.get();
    attention = std::make_unique<Attention>(shell, store->Presence(), clock);
    shell.RunOnMainAndWait([&] {
      shell.OnPresence([attention = attention.get()](const shell::Presence& presence) { attention->Report(presence); });
      attention->Watch();
    });
    service->attention = attention.get();
    sched = std::make_unique<Scheduler>(
        *store, log, [service = service] { service->changed(Ok()); }, resume, wake, shell, *attention, clock);
    service->sched = sched.get();
  }

  // The newest card window that is still open, if any.
  std::shared_ptr<FakeWindow> OpenCard() const {
    auto windows = shell.LiveWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if ((*it)->Options().url.starts_with("/notification.html?")) return *it;
    }
    return nullptr;
  }

  std::size_t CardsOpened() const {
    std::size_t cards = 0;
    for (const auto& window : shell.Windows()) cards += window->Options().url.starts_with("/notification.html?");
    return cards;
  }

  // Waits until the loop counts down with its timer started.
  bool CountingDown() {
    return Eventually([&] { return sched->Next().has_value() && clock.PendingTimers() == 1; });
  }

  // Ends the running countdown and waits for its card, whose page has not
  // loaded yet.
  std::shared_ptr<FakeWindow> RunOutCountdown() {
    if (!CountingDown()) return nullptr;
    std::size_t before = CardsOpened();
    clock.Advance(kLongestCountdown);
    if (!Eventually([&] { return CardsOpened() > before && OpenCard(); })) return nullptr;
    return OpenCard();
  }

  // The same, and its page loads: the card is on screen.
  std::shared_ptr<FakeWindow> RunOutCountdownToACardOnScreen() {
    auto card = RunOutCountdown();
    if (!card || !shell.LoadPage(*card) || !card->IsVisible()) return nullptr;
    return card;
  }

  std::vector<nlohmann::json> States() const {
    std::vector<nlohmann::json> states;
    for (const PageEvent& event : shell.Broadcasts()) states.push_back(nlohmann::json::parse(event.payload));
    return states;
  }

  // The messages of the event log, without their times.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> messages;
    std::ifstream in(log.Path());
    for (std::string line; std::getline(in, line);) messages.push_back(line.substr(line.find("] ") + 2));
    return messages;
  }

  FakeShell shell;
  SimulatedClock clock;
  std::unique_ptr<Store> store;
  EventLog log = OpenEventLog([this](std::string_view name) { return shell.Folder(name); });
  std::shared_ptr<SignalQueue> resume = std::make_shared<SignalQueue>();
  std::shared_ptr<SignalQueue> wake = std::make_shared<SignalQueue>();
  std::shared_ptr<Stillwend> service = std::make_shared<Stillwend>(shell);
  std::unique_ptr<Attention> attention;
  std::unique_ptr<Scheduler> sched;  // last, so it goes first while the shell still runs
};

}  // namespace stillwend::testing
