#pragma once
// A top-level GTK window showing one embedded page.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/owned.hpp"
#include "shell/gtk/page_host/page_engine.hpp"
#include "shell/shell_base.hpp"

namespace stillwend::shell::gtk {

class WebShell;

class WebWindow final : public WindowBase, private PageHost {
 public:
  WebWindow(WebShell& shell, WindowOptions options);
  ~WebWindow() override;

  // A window appears only once its page is ready (see PageReady), so that
  // its first frame shows what the page should show, and, on a screen that
  // cannot show the page's clear parts, once it is cut to what the page
  // draws. Asked earlier, it appears then, or kReadyWaitMs after the page
  // loaded should that never come.
  static constexpr guint kReadyWaitMs = 2000;

  void Show() override;
  // Shows it and asks for the focus as of `time`, the X server time of the
  // user's action that asked for it.
  void ShowAt(guint32 time);
  void ShowInactive() override;
  void Hide() override;
  bool IsVisible() const override;
  void SetContentSize(int width, int height) override;
  Rect Bounds() const override;
  void SetPosition(int x, int y) override;
  void Center() override;
  void OnReadyToShow(std::function<void()> listener) override;

  // Starts the page's loading, if it has not started yet.
  void LoadPage();
  // Runs the script that delivers an event to the page, once it has loaded.
  // Until then the latest script of each event is held; the latest of each
  // is handed over to every new document of the page as well.
  void Deliver(std::string_view event, std::string script);
  // None until the page is first needed.
  Page* LoadedPage() const { return page_.get(); }
  GtkWindow* Native() const { return window_.get(); }

 protected:
  void DestroyNative() override;
  void DeliverToPage(std::string_view event, const std::string& payloadJson) override;

 private:
  struct Waiting {
    bool activate;
    guint32 time;
  };
  void Await(Waiting how);
  void Proceed();
  void LimitWait();
  void StopWaiting();
  // Maps the window, taking the focus as of `time` when `activate`.
  void Appear(bool activate, guint32 time);
  static gboolean WaitOver(gpointer self);
  GdkVisual* FittingVisual() const;
  bool ClearShowsBlack() const;
  void DrawingChanged();
  void Reshape();
  void Unshape();
  void Apply(const WindowOptions& options);
  void ChooseVisual();
  Rect WorkArea() const;
  void Disconnect();
  // Makes the page of a transparent window shown on a compositing screen one
  // pixel shorter, so that its next pictures start clear; false for any other.
  bool ClearPictures();
  void HandOverEvents();
  void RunOnPage(std::string_view name, std::string script);
  void TellDisplaced(bool displaced);
  static gboolean CheckPlace(gpointer self);

  void PageLoadStarted() override;
  void PageLoaded() override;
  void PageReady() override;
  void PageSized(int width, int height) override;
  void PagePopupOpened() override;
  void PagePopupClosed() override;
  void PageCalled(std::string name, std::string argsJson, std::function<void(Result<std::string>)> answer) override;

  static void Realized(GtkWidget* widget, gpointer self);
  static void CompositedChanged(GdkScreen* screen, gpointer self);
  static gboolean Configured(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean FocusLost(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean FocusGained(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean PressedInside(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean DeleteRequested(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean KeyLeftOver(GtkWidget*, GdkEventKey* event, gpointer self);

  WebShell& shell_;
  Object<GtkWindow> window_;
  std::unique_ptr<Page> page_;
  bool loaded_ = false;
  bool ready_ = false;
  // A showing asked for before the page was ready, and the wait's limit.
  std::optional<Waiting> waiting_;
  guint waitSource_ = 0;
  // Where the page's clear parts would show black, the window is cut to
  // what the page draws (see ClearShowsBlack).
  unsigned drawings_ = 0;    // changes to what the page draws, so far
  bool shapeFresh_ = false;  // the shape follows the latest drawing
  bool picturing_ = false;   // a picture of the page is on its way
  bool shaped_ = false;
  bool remaking_ = false;  // made anew for a new visual, on its way back
  // Names and their scripts, waiting for the page to load.
  std::vector<std::pair<std::string, std::string>> held_;
  // The latest script of each event, handed over with the page.
  std::vector<std::pair<std::string, std::string>> events_;
  bool popupOpen_ = false;
  bool blurHeld_ = false;  // the focus went to the page's popup
  std::optional<Point> asked_;  // where the window was last put, unless centred since
  bool displaced_ = false;      // the window manager put it elsewhere
  guint placeCheck_ = 0;        // pending while the window moves
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};

}  // namespace stillwend::shell::gtk
