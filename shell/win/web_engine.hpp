#pragma once
// The WebView2 environment, with its browser processes: made when a page is
// needed, let go after a grace once no page is on screen, and made again
// shortly before a card is due (EnginePolicy decides when). An environment
// let go is kept until its browser processes have ended, so that their end
// is seen, and a page needed meanwhile uses it again. Where it comes from is
// a factory, so that the shell's tests can stand in for the runtime with
// their own environment.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "shell/win/com_handler.hpp"

namespace stillwend::shell::win {

// Where Microsoft offers the Evergreen WebView2 Runtime.
inline constexpr std::string_view kRuntimeAddress = "https://developer.microsoft.com/microsoft-edge/webview2/";

class WebEngine {
 public:
  // Starts making an environment, which the handler receives (or the failure).
  using Factory = std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;
  // Asks the loader whether a runtime is installed, without starting it.
  using Probe = std::function<HRESULT()>;
  using Waiter = std::function<void(ICoreWebView2Environment*)>;

  explicit WebEngine(Factory factory, Probe probe = {});
  ~WebEngine();

  // Main thread. The waiter runs with the environment once there is one, or
  // with none when it cannot be made (Failure then says why).
  void Need(Waiter waiter);
  // An environment in use: made, and not let go.
  bool Running() const { return environment_ && !ending_; }
  // Let go, its browser processes not ended yet.
  bool Ending() const { return environment_ && ending_; }
  const Status& Failure() const { return failure_; }
  HRESULT FailureCode() const { return failureCode_; }
  // S_OK, or why no environment could be made.
  HRESULT Available() const;
  // Lets the environment go; its controllers must have been closed.
  void End();
  // The environment's browser process failed: the next page needs a new one.
  void Lost(ICoreWebView2Environment* environment);

 private:
  void Made(HRESULT result, ICoreWebView2Environment* environment);
  void Watch();
  void Drop();

  Factory factory_;
  Probe probe_;
  Com<ICoreWebView2Environment> environment_;
  EventRegistrationToken exitToken_{};
  bool watching_ = false;
  bool ending_ = false;
  bool making_ = false;
  std::uint64_t run_ = 0;  // a late answer from an environment given up on is dropped
  Status failure_;
  HRESULT failureCode_ = S_OK;
  std::vector<Waiter> waiters_;
};

// The runtime installed on the system, through WebView2Loader.dll beside the
// program; its browser data in `dataFolder`.
WebEngine::Factory SystemWebView2(std::filesystem::path dataFolder);
WebEngine::Probe SystemWebView2Probe();

// The text of a WebView2 failure, in the program's words where they exist.
std::string DescribeWebViewFailure(HRESULT result);
// The failures that mean no runtime is installed.
bool RuntimeMissing(HRESULT result);

}  // namespace stillwend::shell::win
