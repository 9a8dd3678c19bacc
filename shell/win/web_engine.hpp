#pragma once
// The WebView2 environment, with its browser processes: made when a page is
// needed, ended after a grace once no page is on screen, and made again
// shortly before a card is due (EnginePolicy decides when). Where it comes from is a factory, so that the
// shell's tests can stand in for the runtime with their own environment.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "shell/win/com_handler.hpp"

namespace stillwend::shell::win {

class WebEngine {
 public:
  // Starts making an environment, which the handler receives (or the failure).
  using Factory = std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;
  using Waiter = std::function<void(ICoreWebView2Environment*)>;

  explicit WebEngine(Factory factory);

  // Main thread. The waiter runs with the environment once there is one, or
  // with none when it cannot be made (Failure then says why).
  void Need(Waiter waiter);
  bool Running() const { return static_cast<bool>(environment_); }
  const Status& Failure() const { return failure_; }
  // Ends the environment; its controllers must have been closed.
  void End();

 private:
  void Made(HRESULT result, ICoreWebView2Environment* environment);

  Factory factory_;
  Com<ICoreWebView2Environment> environment_;
  bool making_ = false;
  std::uint64_t run_ = 0;  // a late answer from an environment given up on is dropped
  Status failure_;
  std::vector<Waiter> waiters_;
};

// The runtime installed on the system, through WebView2Loader.dll beside the
// program; its browser data in `dataFolder`.
WebEngine::Factory SystemWebView2(std::filesystem::path dataFolder);

// The text of a WebView2 failure, in the program's words where they exist.
std::string DescribeWebViewFailure(HRESULT result);

}  // namespace stillwend::shell::win
