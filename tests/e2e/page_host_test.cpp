// The program's shell with its pages in a page host process (this test
// program started again in that role). These run in a process of their own,
// which never loads the web engine itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtk_harness.hpp"
#include "probe.hpp"
#include "shell/gtk/host_protocol.hpp"
#include "shell/gtk/page_host/page_host.hpp"
#include "shell/pages.hpp"

extern char** environ;

namespace stillwend::testing {
namespace {

using nlohmann::json;

constexpr auto kGrace = 1500ms;

bool ProcessGone(pid_t pid) {
  // Waited for by the shell once it has ended, so the id no longer names it.
  const std::string text = FileText("/proc/" + std::to_string(pid) + "/stat");
  return text.empty() || text.find(") Z ") != std::string::npos;
}

bool EngineLoadedHere() {
  return FileText("/proc/self/maps").find("libwebkit2gtk") != std::string::npos;
}

class PageHostTest : public ::testing::Test {
 protected:
  PageHostTest() : harness(kGrace) {
    shell().RegisterPages(shell::EmbeddedPages());
    shell().Bind("Probe", probe);
    shell().DeclareEvent("probe:event");
    shell().OnAllWindowsClosed([] {});
    harness.Start();
  }

  shell::gtk::MainShell& shell() { return harness.Shell(); }

  std::shared_ptr<shell::Window> Open(const shell::WindowOptions& options) {
    std::shared_ptr<shell::Window> window;
    EXPECT_TRUE(shell().RunOnMainAndWait([&] { window = shell().CreateWindow(options); }));
    return window;
  }

  void OnMain(const std::function<void()>& work) { ASSERT_TRUE(shell().RunOnMainAndWait(work)); }

  // A card: shown without the focus once its page is ready.
  std::shared_ptr<shell::Window> OpenCard() {
    auto card = Open(ProbeOptions("/?card"));
    OnMain([&] {
      shell::Window* raw = card.get();
      card->OnReadyToShow([raw] { raw->ShowInactive(); });
    });
    return card;
  }

  std::optional<pid_t> HostPid() {
    std::optional<pid_t> pid;
    shell().RunOnMainAndWait([&] { pid = shell().PageHostPid(); });
    return pid;
  }

  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  PageHostHarness harness;
};

TEST_F(PageHostTest, AShownWindowsPageRunsInAPageHostThatEndsAGracePeriodAfterTheLastPageLeftTheScreen) {
  auto window = Open(ProbeOptions("/?w=100&h=50"));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(HostPid()) << "a hidden window needs no page host";

  OnMain([&] { window->Show(); });
  auto calls = probe->WaitFor("calls");
  ASSERT_TRUE(calls) << probe->Summary();
  EXPECT_EQ((*calls)["echo"], (json{{"resolved", json::array({1, "two", {{"three", {3}}}, nullptr})}}));
  EXPECT_EQ((*calls)["fail"], (json{{"rejected", "deliberate failure"}}));
  EXPECT_EQ((*calls)["unknown"], (json{{"rejected", "unknown method: Nobody.Here"}}));
  ASSERT_FALSE(shell().Broadcast("probe:event", R"({"n":1})"));
  EXPECT_EQ(probe->WaitFor("event"), (json{{"n", 1}}));
  const std::optional<pid_t> first = HostPid();
  ASSERT_TRUE(first);
  EXPECT_FALSE(EngineLoadedHere());

  // Hidden, it stays for the grace period; then it ends.
  OnMain([&] { window->Hide(); });
  std::this_thread::sleep_for(kGrace / 2);
  EXPECT_EQ(HostPid(), first);
  EXPECT_TRUE(Eventually(shell(), [&] { return !shell().PageHostPid(); }, kGrace * 4));
  EXPECT_TRUE(Eventually(shell(), [&] { return ProcessGone(*first); }, 10s));

  // Shown again: a new page host makes the page anew, at the same place.
  OnMain([&] { window->Show(); });
  ASSERT_TRUE(probe->WaitFor("calls", 2)) << probe->Summary();
  EXPECT_NE(HostPid(), first);
  EXPECT_FALSE(EngineLoadedHere());
}

TEST_F(PageHostTest, AKilledPageHostClosesTheCardOnScreenHidesThePanelAndTheNextShowingStartsAnother) {
  auto panel = Open(ProbeOptions("/?panel"));
  std::atomic<int> cardsClosed = 0;
  OnMain([&] {
    panel->OnClose([&] {
      panel->Hide();
      return true;
    });
    panel->Show();
  });
  auto card = OpenCard();
  OnMain([&] { card->OnClosed([&] { ++cardsClosed; }); });
  ASSERT_TRUE(probe->WaitFor("calls", 2)) << probe->Summary();
  ASSERT_TRUE(Eventually(shell(), [&] { return card->IsVisible(); }));
  const std::optional<pid_t> killed = HostPid();
  ASSERT_TRUE(killed);

  ASSERT_EQ(kill(*killed, SIGKILL), 0);
  EXPECT_TRUE(Eventually(shell(), [&] { return card->IsClosed() && !panel->IsVisible(); }));
  EXPECT_EQ(cardsClosed, 1);
  EXPECT_FALSE(panel->IsClosed());
  EXPECT_FALSE(HostPid());

  OnMain([&] { panel->Show(); });
  ASSERT_TRUE(probe->WaitFor("calls", 3)) << probe->Summary();
  EXPECT_TRUE(HostPid());
  EXPECT_NE(HostPid(), killed);
}

TEST_F(PageHostTest, APageHostStartedAheadOfACardHasItsWebProcessReadyAndTheCardJoinsIt) {
  shell().ExpectPageIn(1s);
  ASSERT_TRUE(Eventually(shell(), [&] { return shell().PageHostPid().has_value(); }));
  const pid_t host = *HostPid();
  ASSERT_TRUE(Eventually(shell(), [&] { return WebProcessesOf(host).size() == 1; }, 20s))
      << "no web process before the card";
  const std::vector<pid_t> warm = WebProcessesOf(host);

  auto card = OpenCard();
  ASSERT_TRUE(probe->WaitFor("calls")) << probe->Summary();
  ASSERT_TRUE(Eventually(shell(), [&] { return card->IsVisible(); }));
  EXPECT_EQ(WebProcessesOf(host), warm);
  EXPECT_EQ(HostPid(), host);
}

// The grace may end just before a card is due, or a moment after its
// countdown ended while the card is on its way to the main loop.
TEST_F(PageHostTest, APageHostWhoseGraceEndsNearACardsDueTimeStaysForTheCard) {
  struct Case {
    const char* name;
    std::chrono::milliseconds due;  // from the hiding of the last page
  };
  for (const Case& c : std::vector<Case>{{"due after the grace", kGrace * 2}, {"due just before", kGrace - 100ms}}) {
    SCOPED_TRACE(c.name);
    const std::size_t calls = probe->Count("calls");
    auto panel = Open(ProbeOptions("/"));
    OnMain([&] { panel->Show(); });
    ASSERT_TRUE(probe->WaitFor("calls", calls + 1)) << probe->Summary();
    const std::optional<pid_t> host = HostPid();
    OnMain([&] {
      panel->Hide();
      shell().ExpectPageIn(c.due);
    });
    std::this_thread::sleep_for(kGrace + 300ms);
    EXPECT_EQ(HostPid(), host);

    auto card = OpenCard();
    ASSERT_TRUE(Eventually(shell(), [&] { return card->IsVisible(); }));
    EXPECT_EQ(HostPid(), host);
    // With the card gone and no other due, the grace ends it as before.
    shell().ExpectPageIn(std::nullopt);
    OnMain([&] {
      card->Close();
      panel->Close();
    });
    EXPECT_TRUE(Eventually(shell(), [&] { return !shell().PageHostPid(); }, kGrace * 4));
  }
}

// Its loop stuck (stopped here), it never reads that it should end.
TEST_F(PageHostTest, APageHostThatDoesNotEndWhenAskedIsKilledAWhileLater) {
  auto window = Open(ProbeOptions("/"));
  OnMain([&] { window->Show(); });
  ASSERT_TRUE(probe->WaitFor("calls")) << probe->Summary();
  const pid_t host = *HostPid();
  ASSERT_EQ(kill(host, SIGSTOP), 0);
  OnMain([&] { window->Hide(); });
  ASSERT_TRUE(Eventually(shell(), [&] { return !shell().PageHostPid(); }, kGrace * 4)) << "asked to end";
  std::this_thread::sleep_for(shell::gtk::MainShell::kEndWait / 2);
  EXPECT_FALSE(ProcessGone(host)) << "killed before its time was up";
  EXPECT_TRUE(Eventually(shell(), [&] { return ProcessGone(host); }, shell::gtk::MainShell::kEndWait * 2));
}

// A page host that stops reading would have the program keep every
// snapshot for it, without bound.
TEST_F(PageHostTest, APageHostThatLeavesMoreThanTheLargestFrameUnreadCountsAsGone) {
  auto panel = Open(ProbeOptions("/?panel"));
  OnMain([&] {
    panel->OnClose([&] {
      panel->Hide();
      return true;
    });
    panel->Show();
  });
  ASSERT_TRUE(probe->WaitFor("calls")) << probe->Summary();
  const pid_t host = *HostPid();
  ASSERT_EQ(kill(host, SIGSTOP), 0);
  const std::string payload = json{{"text", std::string(4 << 20, 'x')}}.dump();
  auto broadcast = [&](int times) {
    for (int i = 0; i < times; ++i) ASSERT_FALSE(shell().Broadcast("probe:event", payload));
    OnMain([] {});
  };
  broadcast(12);
  EXPECT_EQ(HostPid(), host) << "less than the largest frame waits for it";
  broadcast(6);
  EXPECT_TRUE(Eventually(shell(), [&] { return !shell().PageHostPid() && !panel->IsVisible(); }));
  EXPECT_FALSE(panel->IsClosed());
  EXPECT_TRUE(Eventually(shell(), [&] { return ProcessGone(host); }, 10s));

  OnMain([&] { panel->Show(); });
  ASSERT_TRUE(probe->WaitFor("calls", 2)) << probe->Summary();
  EXPECT_NE(HostPid(), host);
}

// A card that never showed would be a reminder lost unseen: a new page host
// makes it, once.
TEST_F(PageHostTest, ACardWhosePageHostDiesBeforeItShowsIsMadeByANewOneOnce) {
  struct Case {
    const char* name;
    int deaths;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{"its page host dies once", 1, true}, {"and the next one too", 2, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Eventually(shell(), [&] { return !shell().PageHostPid(); }, kGrace * 4)) << "a cold start";
    auto card = OpenCard();
    std::atomic<int> closed = 0;
    OnMain([&] { card->OnClosed([&] { ++closed; }); });
    std::optional<pid_t> dead;
    for (int death = 0; death < c.deaths; ++death) {
      // Long before a page host that starts could have made the page.
      std::optional<pid_t> host;
      ASSERT_TRUE(Eventually(shell(), [&] {
        host = shell().PageHostPid();
        return host && host != dead;
      }));
      ASSERT_EQ(kill(*host, SIGKILL), 0);
      dead = host;
    }
    if (c.shown) {
      EXPECT_TRUE(Eventually(shell(), [&] { return card->IsVisible(); }, 60s)) << probe->Summary();
      EXPECT_TRUE(probe->WaitFor("calls")) << probe->Summary();
      EXPECT_EQ(closed, 0);
      OnMain([&] { card->Close(); });
    } else {
      EXPECT_TRUE(Eventually(shell(), [&] { return card->IsClosed(); }));
      EXPECT_EQ(closed, 1);
      EXPECT_FALSE(card->IsVisible());
    }
  }
}

TEST_F(PageHostTest, AnEventOfSeveralMegabytesReachesThePageAndComesBackIntact) {
  auto window = Open(ProbeOptions("/"));
  OnMain([&] { window->ShowInactive(); });
  ASSERT_TRUE(probe->WaitFor("calls")) << probe->Summary();
  // A snapshot of many years of statistics is far smaller.
  std::string text(3 << 20, 'x');
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>('a' + i % 26);
  const json payload{{"text", text}};
  ASSERT_FALSE(shell().Broadcast("probe:event", payload.dump()));
  auto event = probe->WaitFor("event");
  ASSERT_TRUE(event);
  EXPECT_TRUE(*event == payload) << "the text came back " << (*event)["text"].get<std::string>().size() << " bytes long";
}

TEST(PageHostProtocol, CarriesWindowOptionsWholeAndRefusesACutFrame) {
  using shell::gtk::FrameReader;
  using shell::gtk::FrameWriter;
  using shell::gtk::Kind;
  shell::WindowOptions card;
  card.title = "Notification";
  card.url = "/notification.html?title=%E5%96%9D";
  card.width = card.minWidth = card.maxWidth = 300;
  card.height = 300;
  card.fitContent = card.hidden = card.frameless = card.alwaysOnTop = card.panel = card.transparent = true;
  card.position = shell::Point{-1110, 228};
  shell::WindowOptions plain;
  plain.disableMinimise = plain.disableMaximise = plain.disableFullscreen = plain.skipTaskbar = true;
  for (const auto& options : {card, plain}) {
    const std::string frame = std::move(FrameWriter(Kind::create).Number(7).Options(options)).Done();
    FrameReader in(std::string_view(frame).substr(4));
    ASSERT_EQ(in.ReadKind(), Kind::create);
    EXPECT_EQ(in.Unsigned(), 7u);
    auto read = in.Options();
    ASSERT_TRUE(read);
    // Written again, the options read give the same bytes: every field came through.
    EXPECT_EQ(std::move(FrameWriter(Kind::create).Number(7).Options(*read)).Done(), frame);
    EXPECT_EQ(read->position, options.position);
    EXPECT_EQ(read->url, options.url);
    EXPECT_TRUE(in.AtEnd());

    // Cut anywhere, the frame no longer reads as options.
    for (std::size_t cut : {std::size_t{9}, frame.size() / 2, frame.size() - 1}) {
      FrameReader cutShort(std::string_view(frame).substr(4, cut - 4));
      cutShort.ReadKind();
      cutShort.Unsigned();
      EXPECT_FALSE(cutShort.Options()) << "cut at " << cut;
    }
  }
}

// The helper role serves only the program that started it: without the
// socket it hands over, or with one that another process made, it ends at
// once.
TEST(PageHostRole, CannotBeEnteredByHand) {
  struct Case {
    const char* name;
    bool viaShell;  // started by a shell, so its parent did not make the socket
    bool socket;
  };
  for (const auto& c : std::vector<Case>{
           {"without a socket", false, false},
           {"with another process's socket", true, true},
       }) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (c.socket) {
      posix_spawn_file_actions_adddup2(&actions, ends[1], shell::gtk::kPageHostSocket);
    } else {
      posix_spawn_file_actions_addopen(&actions, shell::gtk::kPageHostSocket, "/dev/null", O_RDONLY, 0);
    }
    std::string role = shell::gtk::kPageHostRole;
    std::string sh = "/bin/sh", dashC = "-c", script = "\"$0\" \"$1\"; exit $?";
    // This test program, which has the role too; named here, as the shell
    // would find itself under /proc/self.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    char* direct[] = {exe.data(), role.data(), nullptr};
    char* viaShell[] = {sh.data(), dashC.data(), script.data(), exe.data(), role.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, c.viaShell ? sh.c_str() : exe.c_str(), &actions, nullptr,
                          c.viaShell ? viaShell : direct, environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ends[0]);
    EXPECT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
  }
}

}  // namespace
}  // namespace stillwend::testing
