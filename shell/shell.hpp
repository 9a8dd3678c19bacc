#pragma once
// What the program needs of a desktop window shell: an application with a main
// loop, web-view windows showing the embedded pages, a tray icon, screens,
// main-thread dispatch, power events, and the bridge between pages and native
// objects. Nothing here names a toolkit; each platform has a backend below it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace stillwend::shell {

// Geometry is in the logical pixels that windows and screens share.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct Display {
  Rect bounds;
  Rect workArea;
  bool operator==(const Display&) const = default;
};

struct WindowOptions {
  std::string title;
  std::string url;  // an address within the embedded pages, such as "/" or "/notification.html?..."
  int width = 800;
  int height = 600;
  int minWidth = 0;  // 0: no limit
  int maxWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;
  bool fitContent = false;  // the window follows the content size that its page reports
  bool hidden = false;
  bool frameless = false;
  bool disableMinimise = false;
  bool disableMaximise = false;
  bool disableFullscreen = false;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool transparent = false;
  bool panel = false;              // a utility window; an Escape its page leaves unhandled asks it to close
  std::optional<Point> position;   // none: centred in the work area
};

// A web-view window. Every operation runs on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const WindowOptions& Options() const = 0;
  virtual void Show() = 0;  // shows and gives it the focus
  virtual void ShowInactive() = 0;
  virtual void Hide() = 0;
  virtual void Close() = 0;  // asks the close listeners first; any of them can prevent it
  virtual bool IsVisible() const = 0;
  virtual bool IsClosed() const = 0;
  virtual void SetContentSize(int width, int height) = 0;
  virtual Rect Bounds() const = 0;  // position and outer size
  virtual void SetPosition(int x, int y) = 0;
  virtual void Center() = 0;  // in the work area of its display
  // Delivers a declared event to this window's page alone (held until the
  // page has loaded). Sent at once, it reaches the page ahead of a showing
  // that follows; an undeclared event is refused as Broadcast refuses it.
  virtual Status Send(std::string_view event, std::string payloadJson) = 0;

  virtual void OnBlur(std::function<void()> listener) = 0;
  virtual void OnClose(std::function<bool()> listener) = 0;  // returns true to prevent the close
  virtual void OnClosed(std::function<void()> listener) = 0;
  virtual void OnReadyToShow(std::function<void()> listener) = 0;  // once, when the page has loaded
  virtual void OnResize(std::function<void()> listener) = 0;
};

// A picture as straight-alpha RGBA bytes, row by row from the top left.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayOptions {
  std::string id;
  Picture icon;
  bool isTemplate = false;  // drawn black or white to stand out on the panel
  std::string title;
  std::string tooltip;
};

// A tray icon. Every operation runs on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  // Left button; the presses of a double click make one click.
  virtual void OnClick(std::function<void()> listener) = 0;
  virtual Rect Bounds() const = 0;  // all zeros when the system cannot tell
  // Where the latest click on the icon was, as the tray host told it or,
  // when it did not, where the pointer stood; none before the first click
  // and while no tray host shows the icon.
  virtual std::optional<Point> ClickPoint() const = 0;
  virtual void Destroy() = 0;
};

// What the desktop tells of the person at it. A field that the desktop
// cannot tell, or that is not watched, stays false.
struct Presence {
  bool idle = false;          // no keyboard or pointer input for the watched idle time
  bool locked = false;        // the screen is locked, or its saver runs
  bool fullScreen = false;    // the window with the focus fills its whole screen
  bool doNotDisturb = false;  // the desktop holds notifications back
  bool operator==(const Presence&) const = default;
};

// What the desktop is asked to watch: idle time and locking while
// `idleAfter` is positive, full screen and do-not-disturb while `busy` is
// set. With both off nothing is watched and nothing is polled.
struct PresenceWatch {
  std::chrono::seconds idleAfter{0};
  bool busy = false;
  bool operator==(const PresenceWatch&) const = default;
};

// One file of the embedded pages, such as "/index.html".
struct PageFile {
  std::string_view path;
  std::string_view mimeType;
  std::string_view bytes;
};
using PageSource = std::vector<PageFile>;

// A native object the pages call as "<name>.<Method>" with a JSON array of
// arguments. Each call runs on a task of its own, never on the main thread.
// A result keeps its members in the order they were added.
class Bindable {
 public:
  virtual ~Bindable() = default;
  virtual Result<nlohmann::ordered_json> Invoke(std::string_view method, const nlohmann::json& args) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Application.
  virtual void SetActivationPolicy(std::string_view policy) = 0;
  virtual void OnReady(std::function<void()> step) = 0;  // once, on the main thread
  virtual Status Run() = 0;                              // blocks until the loop ends
  virtual void Quit() = 0;                               // any thread; posted to the main loop
  virtual Result<std::filesystem::path> Folder(std::string_view name) = 0;  // "appData", "userData", "logs"
  virtual void OnAllWindowsClosed(std::function<void()> listener) = 0;
  virtual void OnBeforeQuit(std::function<bool()> listener) = 0;  // returns true to prevent the quit
  virtual void OnWillQuit(std::function<bool()> listener) = 0;
  // One running start per user. Called before Run: true when no other start
  // of the program runs for this user, and this one stays the only one until
  // its loop ends; false when another runs, which has been asked to show
  // itself (its second-instance listeners run), and this start should end.
  virtual bool RequestSingleInstance() = 0;
  // Another start of the program asked this one to show itself; main thread.
  virtual void OnSecondInstance(std::function<void()> listener) = 0;

  // Pages.
  virtual void RegisterPages(PageSource pages) = 0;
  virtual void Bind(std::string name, std::shared_ptr<Bindable> object) = 0;
  virtual void DeclareEvent(std::string name) = 0;
  // Any thread; delivered to the page of every open window once it has loaded.
  // Each event is a complete snapshot, so a page that has not loaded yet is
  // given only the latest of each name.
  virtual Status Broadcast(std::string_view event, std::string payloadJson) = 0;
  // Main thread: readies what windows need to show their pages (the web
  // engine), if it is not ready yet; the reason when it cannot be. A window
  // whose page cannot be shown never becomes ready to show.
  virtual Status PreparePages() = 0;

  // Windows, tray and screens; main thread only.
  virtual std::shared_ptr<Window> CreateWindow(const WindowOptions& options) = 0;
  virtual Result<std::shared_ptr<Tray>> CreateTray(const TrayOptions& options) = 0;
  virtual Display PrimaryDisplay() = 0;  // the primary, else the first, else all zeros
  virtual Display DisplayMatching(const Rect& rect) = 0;

  // Threads: runs work on the main thread and waits for it; at once when
  // already there. False when the main loop no longer takes work.
  virtual bool RunOnMainAndWait(const std::function<void()>& work) = 0;

  // Power.
  virtual void OnResume(std::function<void()> listener) = 0;

  // The person at the desktop; main thread. WatchPresence replaces what is
  // watched and returns the watched fields as they are now; afterwards every
  // change of them reaches the presence listeners on the main thread.
  virtual Presence WatchPresence(const PresenceWatch& watch) = 0;
  virtual void OnPresence(std::function<void(const Presence&)> listener) = 0;

  // A hint, from any thread: a page will probably be shown `after` from now
  // (a reminder card at the end of a countdown), or none is expected any
  // more. A backend whose pages take a while to get ready may prepare them
  // shortly before; nothing else depends on it.
  virtual void ExpectPageIn(std::optional<std::chrono::nanoseconds> after) = 0;
};

}  // namespace stillwend::shell
