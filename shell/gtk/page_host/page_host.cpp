#include "shell/gtk/page_host/page_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/gtk/host_channel.hpp"
#include "shell/gtk/host_protocol.hpp"
#include "shell/gtk/page_host/web_shell.hpp"
#include "shell/gtk/page_host/web_window.hpp"
#include "shell/page_events.hpp"

extern char** environ;

namespace stillwend::shell::gtk {

namespace {

// True when `fd` is a socket whose pair the parent process made: the only
// way to be given one is to be started by the program as its page host.
bool HandedOverByParent(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.pid == getppid();
}

// Leaves at once: the web engine's objects are not taken down one by one
// (its processes see this one go and end as well).
[[noreturn]] void Leave(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Carries out the program's orders on the windows of a WebShell and tells
// the program what happens to them and what their pages call.
class PageHostRole {
 public:
  PageHostRole(WebShell& shell, int fd) : shell_(shell), fd_(fd) {}

  // On the main thread, once the shell runs.
  void Start() {
    channel_ = std::make_unique<HostChannel>(
        fd_, [this](std::string_view frame) { Handle(frame); }, [] { Leave(0); });
    shell_.RouteCalls([this](std::string name, std::string argsJson, ShellBase::Reply reply) {
      const std::uint32_t call = ++lastCall_;
      calls_.emplace(call, std::move(reply));
      Tell(std::move(FrameWriter(Kind::call).Number(call).Text(name).Text(argsJson)).Done());
    });
    // The engine loads first, while the program's orders arrive. The program
    // tells a failure (once in its life, as it starts a page host for each
    // try), and the reminders go on without their cards meanwhile.
    shell_.TellEngineFailures([](const Error&) {});
    if (Status failed = shell_.PreparePages()) {
      Tell(std::move(FrameWriter(Kind::pagesUnavailable).Text(failed->message)).Done());
      Leave(1);
    }
    Tell(std::move(FrameWriter(Kind::pagesReady)).Done());
    // A page host starts shortly before a card is due, or for a page wanted
    // now: either way the first page need not wait for a web process.
    shell_.WarmPages();
  }

 private:
  void Tell(std::string frame) { channel_->Send(std::move(frame)); }

  std::shared_ptr<WebWindow> Find(std::uint32_t id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
  }

  void Handle(std::string_view frame) {
    FrameReader in(frame);
    auto kind = in.ReadKind();
    if (!kind || !Carry(*kind, in)) {
      std::fprintf(stderr, "page host: a message from the program could not be read\n");
      Leave(1);
    }
  }

  // False when the frame does not read as its kind says.
  bool Carry(Kind kind, FrameReader& in) {
    if (kind == Kind::pages) return TakePages(in);
    if (kind == Kind::broadcast) {
      auto event = in.Text();
      auto payload = in.Text();
      if (!payload) return false;
      const std::string script = EventScript(*event, std::string(*payload));
      for (const auto& [id, window] : windows_) window->Deliver(*event, script);
      return true;
    }
    if (kind == Kind::reply) {
      auto call = in.Unsigned();
      auto ok = in.Number();
      auto text = in.Text();
      if (!text) return false;
      auto it = calls_.find(*call);
      if (it == calls_.end()) return true;
      auto reply = std::move(it->second);
      calls_.erase(it);
      if (*ok) {
        reply(std::string(*text));
      } else {
        reply(Error{std::string(*text)});
      }
      return true;
    }
    auto id = in.Unsigned();
    if (!id) return false;
    if (kind == Kind::create) {
      auto options = in.Options();
      if (!options) return false;
      Create(*id, *options);
      return true;
    }
    std::shared_ptr<WebWindow> window = Find(*id);
    switch (kind) {
      case Kind::show: {
        auto activate = in.Number();
        auto time = in.Unsigned();
        if (!time) return false;
        if (!window) return true;
        if (*activate) {
          window->ShowAt(*time);
        } else {
          window->ShowInactive();
        }
        return true;
      }
      case Kind::hide:
        if (window) window->Hide();
        return true;
      case Kind::destroy:
        if (window) {
          agreed_.insert(*id);
          window->Close();
          windows_.erase(*id);
          agreed_.erase(*id);
        }
        return true;
      case Kind::contentSize: {
        auto width = in.Number();
        auto height = in.Number();
        if (!height) return false;
        if (window) window->SetContentSize(*width, *height);
        return true;
      }
      case Kind::position: {
        auto x = in.Number();
        auto y = in.Number();
        if (!y) return false;
        if (window) window->SetPosition(*x, *y);
        return true;
      }
      case Kind::send: {
        auto event = in.Text();
        auto payload = in.Text();
        if (!payload) return false;
        if (window) window->Deliver(*event, EventScript(*event, std::string(*payload)));
        return true;
      }
      default:
        return false;
    }
  }

  bool TakePages(FrameReader& in) {
    auto count = in.Unsigned();
    if (!count) return false;
    std::vector<std::string> files;
    files.reserve(std::size_t(*count) * 3);
    for (std::uint32_t i = 0; i < *count; ++i) {
      for (int part = 0; part < 3; ++part) {
        auto text = in.Text();
        if (!text) return false;
        files.emplace_back(*text);
      }
    }
    pageBytes_ = std::move(files);
    PageSource pages;
    for (std::size_t i = 0; i + 2 < pageBytes_.size(); i += 3) {
      pages.push_back({pageBytes_[i], pageBytes_[i + 1], pageBytes_[i + 2]});
    }
    shell_.RegisterPages(std::move(pages));
    return true;
  }

  void Create(std::uint32_t id, const WindowOptions& options) {
    auto window = std::static_pointer_cast<WebWindow>(shell_.CreateWindow(options));
    windows_[id] = window;
    window->OnBlur([this, id] { Tell(std::move(FrameWriter(Kind::blur).Number(id)).Done()); });
    // The program decides: it closes the window itself once it agrees.
    window->OnClose([this, id] {
      if (agreed_.contains(id)) return false;
      Tell(std::move(FrameWriter(Kind::closeAsked).Number(id)).Done());
      return true;
    });
    window->OnReadyToShow([this, id] { Tell(std::move(FrameWriter(Kind::readyToShow).Number(id)).Done()); });
    WebWindow* raw = window.get();
    window->OnResize([this, id, raw] {
      const Rect bounds = raw->Bounds();
      Tell(std::move(FrameWriter(Kind::resized).Number(id).Number(bounds.width).Number(bounds.height)).Done());
    });
    // Without its engine no page can ever load here: the program hears of it
    // as of a page host that ended, and tries again with the next page.
    if (!window->LoadedPage()) Leave(1);
  }

  WebShell& shell_;
  int fd_;
  std::unique_ptr<HostChannel> channel_;
  std::vector<std::string> pageBytes_;  // path, MIME type and bytes of each page
  std::map<std::uint32_t, std::shared_ptr<WebWindow>> windows_;
  std::set<std::uint32_t> agreed_;  // windows being closed by the program's order
  std::map<std::uint32_t, ShellBase::Reply> calls_;
  std::uint32_t lastCall_ = 0;
};

}  // namespace

int RunPageHost() {
  // Ends with the program however the program ends, even while stuck; set
  // before the check below, so that a program gone meanwhile fails it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (!HandedOverByParent(kPageHostSocket)) {
    std::fprintf(stderr, "stillwend: %s is the program's own helper role and is not started by hand\n",
                 kPageHostRole);
    return 1;
  }
  // The web processes this one starts must not inherit the socket.
  fcntl(kPageHostSocket, F_SETFD, FD_CLOEXEC);
  // The pages paint in software (their settings say so). Told as much before
  // it starts, while this process has no other thread yet, the engine leaves
  // its probing of the system's GL to the first view, by which time that
  // view's web process is already starting: the two start side by side
  // rather than one after the other.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // Started through /proc/self/exe, so that it is the very same program; it
  // goes by the program's name all the same.
  prctl(PR_SET_NAME, "stillwend");
  WebShell shell(WebShell::Preload::atOnce, false);
  PageHostRole host(shell, kPageHostSocket);
  shell.OnAllWindowsClosed([] {});
  shell.OnReady([&] { host.Start(); });
  if (Status failed = shell.Run()) {
    std::fprintf(stderr, "page host: %s\n", failed->message.c_str());
    Leave(1);
  }
  Leave(0);
}

std::optional<PageHostProcess> StartPageHost() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  int theirs = ends[1];
  // Duplicating a descriptor onto itself would leave it close-on-exec.
  if (theirs == kPageHostSocket) {
    theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, kPageHostSocket + 1);
    close(ends[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, kPageHostSocket);
  // Nothing else of the program's reaches the helper, whatever a library
  // left open without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, kPageHostSocket + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char name[] = "stillwend";
  std::string role = kPageHostRole;
  char* argv[] = {name, role.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
  if (failed != 0) {
    close(ends[0]);
    errno = failed;
    return std::nullopt;
  }
  return PageHostProcess{pid, ends[0]};
}

}  // namespace stillwend::shell::gtk
