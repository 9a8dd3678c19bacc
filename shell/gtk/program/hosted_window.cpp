/*
 * Keeps a window's state in the program and turns each change into a frame for the page host.
 * While no host holds the window, setters only record, and events for the page gather in held_;
 * Host() then replays it all as create, held events and show. MainShell owns the channel, calls
 * Host() and HostLost() as hosts come and go, and hears through BusyChanged() when the window's
 * need for one may have changed.
 */
#include "shell/gtk/program/hosted_window.hpp"

#include <algorithm>

#include "shell/gtk/host_protocol.hpp"
#include "shell/gtk/program/main_shell.hpp"

namespace stillwend::shell::gtk {

HostedWindow::HostedWindow(MainShell& shell, std::uint32_t id, WindowOptions options)
    : WindowBase(shell, std::move(options)), shell_(shell), id_(id) {
  const WindowOptions& o = Options();
  auto clamp = [](int value, int low, int high) {
    // A maximum of 0 means no limit, and the minimum wins over a smaller maximum: 900 with limits
    // 300 and 800 gives 800, and 0 without limits gives 1.
    if (high > 0) value = std::min(value, high);
    return std::max({value, low, 1});
  };
  bounds_.width = clamp(o.width, o.minWidth, o.maxWidth);
  bounds_.height = clamp(o.height, o.minHeight, o.maxHeight);
  if (o.position) {
    bounds_.x = o.position->x;
    bounds_.y = o.position->y;
  } else {
    // Needs the size set above. With hosted_ still false, it only records the position.
    Center();
  }
  // A window made shown is hosted by the shell as soon as it is known.
  visible_ = !o.hidden;
  activate_ = true;
  if (visible_) shownAt_ = gtk_get_current_event_time();
}

void HostedWindow::Show() { ShowAs(true, gtk_get_current_event_time()); }

void HostedWindow::ShowInactive() { ShowAs(false, GDK_CURRENT_TIME); }

void HostedWindow::ShowAs(bool activate, guint32 time) {
  if (IsClosed()) return;
  visible_ = true;
  activate_ = activate;
  shownAt_ = time;
  // The fields above are set first, because Host(), reached through NeedHost(), reads them for its
  // own show order.
  if (hosted_) {
    shell_.Tell(std::move(FrameWriter(Kind::show).Number(id_).Number(activate ? 1 : 0).Number(time)).Done());
  } else {
    shell_.NeedHost();  // which hosts this window, shown
  }
  shell_.BusyChanged();
}

void HostedWindow::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (hosted_) shell_.Tell(std::move(FrameWriter(Kind::hide).Number(id_)).Done());
  shell_.BusyChanged();
}

void HostedWindow::SetContentSize(int width, int height) {
  // The program's windows are frameless: the content is the whole window.
  bounds_.width = std::max(width, 1);
  bounds_.height = std::max(height, 1);
  if (hosted_) {
    shell_.Tell(std::move(FrameWriter(Kind::contentSize).Number(id_).Number(bounds_.width).Number(bounds_.height))
                    .Done());
  }
}

void HostedWindow::SetPosition(int x, int y) {
  bounds_.x = x;
  bounds_.y = y;
  if (hosted_) shell_.Tell(std::move(FrameWriter(Kind::position).Number(id_).Number(x).Number(y)).Done());
}

void HostedWindow::Center() {
  const Rect area = shell_.DisplayMatching(bounds_).workArea;
  // In a work area 1920 wide starting at 0, a window 400 wide lands at x 760.
  SetPosition(area.x + (area.width - bounds_.width) / 2, area.y + (area.height - bounds_.height) / 2);
}

void HostedWindow::OnReadyToShow(std::function<void()> listener) {
  WindowBase::OnReadyToShow(std::move(listener));
  if (readyReported_ || IsClosed()) return;
  // Someone waits for the page: it is made now.
  awaitingReady_ = true;
  if (!hosted_) shell_.NeedHost();
  shell_.BusyChanged();
}

void HostedWindow::Host() {
  if (hosted_ || IsClosed()) return;
  // Set before the held events go out; otherwise DeliverToPage would put them back into held_. It
  // also makes repeated calls harmless, as NeedHost() calls this on each known window.
  hosted_ = true;
  WindowOptions options = Options();
  // Made where the program last put it, hidden; shown by order below.
  options.hidden = true;
  options.position = Point{bounds_.x, bounds_.y};
  options.width = bounds_.width;
  options.height = bounds_.height;
  shell_.Tell(std::move(FrameWriter(Kind::create).Number(id_).Options(options)).Done());
  for (auto held = std::move(held_); const auto& [event, payload] : held) DeliverToPage(event, payload);
  held_.clear();
  if (visible_) {
    shell_.Tell(std::move(FrameWriter(Kind::show).Number(id_).Number(activate_ ? 1 : 0).Number(shownAt_)).Done());
  }
}

// visible_ is kept, so a next host shows the window again.
void HostedWindow::HostLost() { hosted_ = false; }

// Grants one wait in the window's life, so that hosts which keep failing do not make the shell
// start new ones for it forever.
bool HostedWindow::WaitForAnotherHost() {
  if (readyReported_ || waitedForAnotherHost_ || IsClosed()) return false;
  waitedForAnotherHost_ = true;
  return true;
}

void HostedWindow::ReadyReported() {
  readyReported_ = true;
  awaitingReady_ = false;
  FireReadyToShow();
  // Told after the listeners have run: if one shows the window, no idle moment is reported in
  // between.
  shell_.BusyChanged();
}

void HostedWindow::Resized(int width, int height) {
  // A report that merely echoes a size set from here ends without telling the listeners.
  if (bounds_.width == width && bounds_.height == height) return;
  bounds_.width = width;
  bounds_.height = height;
  FireResize();
}

void HostedWindow::Hold(std::string_view event, const std::string& payloadJson) {
  // Removed and appended again, so the order follows the latest sending: A, B, A is delivered as
  // B, A.
  std::erase_if(held_, [&](const auto& entry) { return entry.first == event; });
  held_.emplace_back(event, payloadJson);
}

void HostedWindow::DeliverToPage(std::string_view event, const std::string& payloadJson) {
  if (!hosted_) return Hold(event, payloadJson);
  shell_.Tell(std::move(FrameWriter(Kind::send).Number(id_).Text(event).Text(payloadJson)).Done());
}

void HostedWindow::DestroyNative() {
  if (hosted_) shell_.Tell(std::move(FrameWriter(Kind::destroy).Number(id_)).Done());
  hosted_ = false;
  visible_ = false;
  awaitingReady_ = false;
  held_.clear();
  // Comes last, since Forget() recounts which windows are busy once this one is off the list.
  shell_.Forget(id_);
}

}  // namespace stillwend::shell::gtk
