#pragma once
// What the backend's tests share: the bound object of the probe page
// (tests/e2e/pages), a wait for a condition on the main thread, the
// options of a probe window, and the web processes that a process started.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace stillwend::testing {

using namespace std::chrono_literals;

// The bound object of the probe page (tests/e2e/pages): echoes, fails on
// purpose, and keeps what the page reports.
class Probe : public shell::Bindable {
 public:
  Result<nlohmann::ordered_json> Invoke(std::string_view method, const nlohmann::json& args) override {
    if (method == "Echo") return nlohmann::ordered_json(args);
    if (method == "Fail") return Error{"deliberate failure"};
    if (method == "Report" && args.size() == 2 && args[0].is_string()) {
      {
        std::lock_guard lock(mu_);
        reports_.emplace_back(args[0].get<std::string>(), args[1]);
      }
      changed_.notify_all();
      return nlohmann::ordered_json(nullptr);
    }
    return Error{"unknown method: Probe." + std::string(method)};
  }

  // The value of the nth report of a kind, waiting for it up to a limit.
  std::optional<nlohmann::json> WaitFor(const std::string& kind, std::size_t nth = 1, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(mu_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, limit, [&] {
      found = Nth(kind, nth);
      return found.has_value();
    });
    return found;
  }

  // Whether the page reports a value of a kind within a limit. Each report is
  // a call on a task of its own, so reports can arrive out of order: pages
  // report whole states (the text so far, the keys so far), and tests wait
  // for the state they expect.
  bool WaitForValue(const std::string& kind, const nlohmann::json& value, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] {
      return std::ranges::any_of(reports_, [&](const auto& r) { return r.first == kind && r.second == value; });
    });
  }

  // What the page has reported so far, for failure messages.
  std::string Summary() {
    std::lock_guard lock(mu_);
    std::string kinds;
    for (const auto& [kind, value] : reports_) kinds += kind + "=" + value.dump() + " ";
    return kinds.empty() ? "nothing reported" : kinds;
  }

  std::size_t Count(const std::string& kind) {
    std::lock_guard lock(mu_);
    return std::ranges::count_if(reports_, [&](const auto& r) { return r.first == kind; });
  }

 private:
  std::optional<nlohmann::json> Nth(const std::string& kind, std::size_t nth) const {
    for (const auto& [k, value] : reports_) {
      if (k == kind && --nth == 0) return value;
    }
    return std::nullopt;
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, nlohmann::json>> reports_;
};

inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The web processes the engine in `parent` started.
inline std::vector<pid_t> WebProcessesOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = FileText(entry.path() / "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(std::stoi(name));
  }
  return found;
}

// True once the condition holds on the main thread, checked every 20 ms.
inline bool Eventually(shell::Shell& shell, const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool met = false;
    if (!shell.RunOnMainAndWait([&] { met = condition(); })) return false;
    if (met) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

inline shell::WindowOptions ProbeOptions(std::string url) {
  shell::WindowOptions options;
  options.title = "probe";
  options.url = std::move(url);
  options.width = 320;
  options.height = 240;
  options.hidden = true;
  return options;
}

}  // namespace stillwend::testing
