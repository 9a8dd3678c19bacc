#pragma once
// The tray icon and the panel window beside it: a click opens or closes the
// panel, which hides itself when it loses the focus or is asked to close.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/shell.hpp"
#include "platform/error.hpp"

namespace stillwend {

class EventLog;

// Tells the panel page where its caret goes, so that it points at the icon:
// "caret" is the side of the box, "top" when the panel hangs below the icon
// and "bottom" when it stands above it; "x" is the caret's tip, in pixels
// from the page's left edge. {"caret":"top","x":170} points up from the
// middle of the box.
inline constexpr std::string_view kPanelPlaced = "panel:placed";

class MenuBar {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  MenuBar(shell::Shell& shell, EventLog& log, SteadyNow now = std::chrono::steady_clock::now);

  // Creates the tray icon and the hidden panel and registers their listeners;
  // the tray icon's error when it cannot be created.
  Status ready();

  void toggle();
  void show();
  // Shows the panel at the request of another start of the program.
  void present();
  void hide();
  void place();

  static shell::WindowOptions PanelOptions();

 private:
  enum class CaretSide { top, bottom };
  struct Caret {
    CaretSide side;
    int x;
    bool operator==(const Caret&) const = default;
  };
  void pointCaret(Caret caret);
  // Where the panel stands when nothing tells where the icon is.
  void placeInCorner(const shell::Rect& bounds);
  // What the panel stands beside: the icon, else the point of the latest
  // click on it; none when neither is known.
  std::optional<shell::Rect> anchor() const;

  shell::Shell& shell_;
  SteadyNow now_;
  std::shared_ptr<shell::Tray> tray;
  std::shared_ptr<shell::Window> panel;
  EventLog& log;
  bool quitting = false;
  std::optional<std::chrono::steady_clock::time_point> blurredAt;  // none until the first loss of focus
  std::optional<Caret> caret;  // as last sent to the page; none before a showing
};

}  // namespace stillwend
