#pragma once
// The page host: the program started again by itself to hold the windows
// and the web engine while a page is on screen, so that the program itself
// never loads the engine. It reads its orders from, and reports to, the
// socket its parent handed it; it never opens the user's settings, never
// shows a tray icon and never checks for another instance.
#include <sys/types.h>

#include <optional>

namespace stillwend::shell::gtk {

// The argument that starts the program in this role; and the descriptor
// the socket arrives on.
inline constexpr const char* kPageHostRole = "--page-host";
inline constexpr int kPageHostSocket = 3;

// Runs the role and returns the process's exit status: 1 at once when the
// socket is not one that the parent process handed over.
int RunPageHost();

struct PageHostProcess {
  pid_t pid;
  int socket;  // the program's end, close-on-exec
};

// Starts this program in the page host role, with the other end of a new
// socket pair as its only descriptor besides the standard ones; none when
// it cannot be started.
std::optional<PageHostProcess> StartPageHost();

}  // namespace stillwend::shell::gtk
