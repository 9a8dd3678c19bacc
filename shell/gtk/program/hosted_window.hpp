#pragma once
// A window of the program whose page lives in the page host. The program
// keeps the window's state as it last set or heard it (shown or hidden,
// position and size), so that it answers the core at once; the page host
// gets the orders and reports what its window does.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell_base.hpp"

namespace stillwend::shell::gtk {

class MainShell;

class HostedWindow final : public WindowBase {
 public:
  HostedWindow(MainShell& shell, std::uint32_t id, WindowOptions options);

  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  bool IsVisible() const override { return visible_; }
  void SetContentSize(int width, int height) override;
  Rect Bounds() const override { return bounds_; }
  void SetPosition(int x, int y) override;
  void Center() override;
  void OnReadyToShow(std::function<void()> listener) override;

  std::uint32_t Id() const { return id_; }
  // Whether the page host holds its window now.
  bool Hosted() const { return hosted_; }
  // On screen, or on its way there: its page is being made ready.
  bool Busy() const { return visible_ || awaitingReady_; }

  // The shell's side. Host: a page host has started, which makes the
  // window's page. HostLost: the page host has ended.
  void Host();
  void HostLost();
  // Its page host has gone before its page was ever ready: the first time
  // it waits for another page host rather than closing. True if it does.
  bool WaitForAnotherHost();
  void ReadyReported();
  // An event for its page while no page host holds it: the latest of each
  // name waits, as each is a complete snapshot.
  void Hold(std::string_view event, const std::string& payloadJson);
  void Resized(int width, int height);

 protected:
  void DestroyNative() override;
  void DeliverToPage(std::string_view event, const std::string& payloadJson) override;

 private:
  void ShowAs(bool activate, guint32 time);

  MainShell& shell_;
  std::uint32_t id_;
  Rect bounds_;
  bool visible_ = false;
  bool activate_ = false;  // how it was last shown
  guint32 shownAt_ = 0;    // the X server time of the action that showed it
  bool hosted_ = false;
  bool awaitingReady_ = false;
  bool readyReported_ = false;
  bool waitedForAnotherHost_ = false;
  // Events for its page while no page host holds it, the latest of each name.
  std::vector<std::pair<std::string, std::string>> held_;
};

}  // namespace stillwend::shell::gtk
