// The exercise pictures in the real web engine (the browser tests hold them
// to the same rules in Chromium): held still on their start frame, whether
// that happens before the page's load event or after it, and while their
// window is hidden and shown again; set moving again by play.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "gtk_harness.hpp"
#include "shell/pages.hpp"

namespace stillwend::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Keeps what the page reports as "Probe.Report" with a name and a value.
class Reports : public shell::Bindable {
 public:
  Result<nlohmann::ordered_json> Invoke(std::string_view method, const json& args) override {
    if (method != "Report" || args.size() != 2 || !args[0].is_string()) return Error{"unexpected call"};
    {
      std::lock_guard lock(mu_);
      reports_[args[0].get<std::string>()] = args[1];
    }
    changed_.notify_all();
    return nlohmann::ordered_json(nullptr);
  }

  std::optional<json> WaitFor(const std::string& name, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, limit, [&] { return reports_.contains(name); })) return std::nullopt;
    return reports_[name];
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, json> reports_;
};

// One picture of each kind: SVG animation elements with a start offset, SVG
// animation elements without, and style-sheet keyframes.
constexpr const char* kKeys[] = {"hydration", "squat", "blink"};

double OffsetOf(std::string_view key) { return key == "hydration" ? 2.0 : 0.0; }

class PicturesTest : public ::testing::Test {
 protected:
  PicturesTest() {
    harness.Shell().RegisterPages(shell::EmbeddedPages());
    harness.Shell().Bind("Probe", reports);
    harness.Shell().OnAllWindowsClosed([] {});
    harness.Start();
  }

  void OnMain(const std::function<void()>& work) { ASSERT_TRUE(harness.Shell().RunOnMainAndWait(work)); }

  // Runs a script in the page (it may await), after which the page reports
  // the state of every picture under `name`. Pictures reset together are held
  // together once the script's task is through, ahead of any frame: the
  // report waits for that.
  json Inspect(const std::string& name, const std::string& before = "") {
    const std::string script = "(async () => {" + before + ";await null;await window.host.call('Probe.Report', '" + name +
                               "', Object.fromEntries(['hydration','squat','blink'].map((k) => [k, pictures.inspect(k)])));"
                               "})();";
    OnMain([&] { static_cast<shell::gtk::WebWindow&>(*window).Deliver("inspect:" + name, script); });
    auto report = reports->WaitFor(name);
    EXPECT_TRUE(report) << "no report " << name;
    return report.value_or(json::object());
  }

  static void ExpectStill(const json& pictures) {
    for (const char* key : kKeys) {
      SCOPED_TRACE(key);
      const json& picture = pictures.at(key);
      EXPECT_TRUE(picture["svgPaused"]);
      EXPECT_NEAR(picture["svgTime"].get<double>(), OffsetOf(key), 0.01);
      for (const json& keyframes : picture["keyframes"]) {
        EXPECT_EQ(keyframes["state"], "paused");
        EXPECT_NEAR(keyframes["time"].get<double>(), OffsetOf(key) * 1000, 1);
      }
    }
  }

  static json Frames(const json& pictures) {
    json frames = json::object();
    for (const char* key : kKeys) frames[key] = pictures.at(key).at("frame");
    return frames;
  }

  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  GtkHarness harness;
  std::shared_ptr<shell::Window> window;
};

TEST_F(PicturesTest, HoldStillOnTheirStartFrameWhenResetBeforeTheLoadEventAndWhileHiddenAndShown) {
  std::atomic<bool> loaded = false;
  OnMain([&] {
    shell::WindowOptions options;
    options.title = "pictures";
    options.url = "/index.html?hold=hydration,squat,blink";
    options.width = 400;
    options.height = 160;
    options.hidden = true;
    window = harness.Shell().CreateWindow(options);
    window->OnReadyToShow([&] { loaded = true; });
  });
  for (auto deadline = std::chrono::steady_clock::now() + 30s; !loaded && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(loaded);

  // Held as the page's module ran, ahead of its load event.
  const json early = Inspect("early");
  ExpectStill(early);
  // The same frame as one held after the load event, the glass partly full.
  const json late = Inspect("late", "for (const k of ['hydration','squat','blink']) pictures.reset(pictures.box(k), k)");
  ExpectStill(late);
  EXPECT_EQ(Frames(early), Frames(late));

  // Shown, hidden and shown again, as the panel is: still on the same frame.
  OnMain([&] { window->ShowInactive(); });
  std::this_thread::sleep_for(300ms);
  OnMain([&] { window->Hide(); });
  std::this_thread::sleep_for(100ms);
  OnMain([&] { window->ShowInactive(); });
  std::this_thread::sleep_for(300ms);
  const json shown = Inspect("shown");
  ExpectStill(shown);
  EXPECT_EQ(Frames(shown), Frames(early));

  // Play sets both kinds of motion going from the still frame; reset holds them again.
  const json playing =
      Inspect("playing", "for (const k of ['hydration','squat','blink']) pictures.play(pictures.box(k));"
                         "await new Promise((r) => setTimeout(r, 600))");
  for (const char* key : kKeys) {
    SCOPED_TRACE(key);
    const json& picture = playing.at(key);
    EXPECT_FALSE(picture["svgPaused"]);
    EXPECT_GT(picture["svgTime"].get<double>(), OffsetOf(key) + 0.3);
    for (const json& keyframes : picture["keyframes"]) {
      EXPECT_EQ(keyframes["state"], "running");
      EXPECT_GT(keyframes["time"].get<double>(), OffsetOf(key) * 1000 + 300);
    }
  }
  const json again = Inspect("again", "for (const k of ['hydration','squat','blink']) pictures.reset(pictures.box(k), k)");
  ExpectStill(again);
  EXPECT_EQ(Frames(again), Frames(early));
}

}  // namespace
}  // namespace stillwend::testing
