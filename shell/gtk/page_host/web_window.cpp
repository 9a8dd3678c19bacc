#include "shell/gtk/page_host/web_window.hpp"

#include <algorithm>

#include "shell/gtk/page_host/input_focus.hpp"
#include "shell/gtk/page_host/web_shell.hpp"
#include "shell/gtk/page_host/window_shape.hpp"
#include "shell/gtk/screens.hpp"
#include "shell/page_events.hpp"

namespace stillwend::shell::gtk {

namespace {

// Large enough to mean "no limit" to the window manager.
constexpr int kNoLimit = G_MAXSHORT;
// How long a window stays put before where it stands is compared with
// where it was put.
constexpr guint kPlaceSettleMs = 100;

}  // namespace

WebWindow::WebWindow(WebShell& shell, WindowOptions options) : WindowBase(shell, std::move(options)), shell_(shell) {
  const WindowOptions& o = Options();
  window_ = Sink(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  Apply(o);
  GtkWidget* w = GTK_WIDGET(window_.get());
  g_signal_connect(w, "realize", G_CALLBACK(&WebWindow::Realized), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(&WebWindow::Configured), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(&WebWindow::FocusLost), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(&WebWindow::FocusGained), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(&WebWindow::DeleteRequested), this);
  if (o.transparent) {
    g_signal_connect(gtk_widget_get_screen(w), "composited-changed", G_CALLBACK(&WebWindow::CompositedChanged), this);
  }
  if (!o.hidden) Show();
}

// The page loads at the latest when it is first needed: when the window is
// shown, or when someone waits for the page to be ready.
void WebWindow::LoadPage() {
  if (page_ || !window_) return;
  // Without the engine the page cannot be shown; the next need tries again.
  auto engine = shell_.Engine();
  if (!engine) return;
  page_ = (*engine)->Open(Options().url, Options().transparent, *this, shell_.AnyOpenPage());
  HandOverEvents();
  GtkWidget* view = page_->Widget();
  gtk_container_add(GTK_CONTAINER(window_.get()), view);
  gtk_widget_show(view);
  gtk_widget_grab_focus(view);
  // After the engine's own handler, which passes on only the keys the page left alone.
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(&WebWindow::KeyLeftOver), this);
  // Before the engine's own handler, which keeps the press to itself.
  g_signal_connect(view, "button-press-event", G_CALLBACK(&WebWindow::PressedInside), this);
  // A window loaded ahead of its showing is also made ready for the screen
  // now, which spares its first showing that work.
  if (!IsVisible()) {
    ChooseVisual();
    gtk_widget_realize(GTK_WIDGET(window_.get()));
  }
}

void WebWindow::OnReadyToShow(std::function<void()> listener) {
  WindowBase::OnReadyToShow(std::move(listener));
  LoadPage();
}

WebWindow::~WebWindow() {
  if (window_) DestroyNative();
}

void WebWindow::Apply(const WindowOptions& o) {
  GtkWindow* w = window_.get();
  gtk_window_set_title(w, o.title.c_str());
  gtk_window_set_default_size(w, std::max(o.width, 1), std::max(o.height, 1));
  GdkGeometry limits{};
  int mask = 0;
  if (o.minWidth > 0 || o.minHeight > 0) {
    limits.min_width = std::max(o.minWidth, 1);
    limits.min_height = std::max(o.minHeight, 1);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (o.maxWidth > 0 || o.maxHeight > 0) {
    limits.max_width = o.maxWidth > 0 ? o.maxWidth : kNoLimit;
    limits.max_height = o.maxHeight > 0 ? o.maxHeight : kNoLimit;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(w, nullptr, &limits, static_cast<GdkWindowHints>(mask));
  gtk_window_set_decorated(w, !o.frameless);
  gtk_window_set_keep_above(w, o.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(w, o.skipTaskbar || o.panel);
  gtk_window_set_skip_pager_hint(w, o.skipTaskbar || o.panel);
  if (o.panel) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (o.transparent) {
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    ChooseVisual();
  }
  if (o.position) {
    // As the page host makes a window that the program put before it was
    // hosted: that is where it was put, and where it should stand.
    SetPosition(o.position->x, o.position->y);
  } else {
    Center();
  }
}

// Transparency needs a visual with alpha, which only a compositing screen
// draws as such; without one the window keeps the plain visual.
GdkVisual* WebWindow::FittingVisual() const {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_.get()));
  GdkVisual* visual = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
  return visual ? visual : gdk_screen_get_system_visual(screen);
}

void WebWindow::ChooseVisual() {
  if (!Options().transparent || !window_) return;
  GtkWidget* w = GTK_WIDGET(window_.get());
  GdkVisual* visual = FittingVisual();
  if (gtk_widget_get_visual(w) == visual) return;
  // A realized window takes a new visual only through a new native window:
  // a shown one changes at its next showing. The new one would be placed
  // anew: it goes where the old one was.
  if (gtk_widget_get_realized(w)) {
    if (gtk_widget_get_visible(w)) return;
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_.get(), &x, &y);
    // Unrealized, a window loses its shape too.
    gtk_widget_unrealize(w);
    shaped_ = false;
    shapeFresh_ = false;
    gtk_widget_set_visual(w, visual);
    gtk_window_move(window_.get(), x, y);
    return;
  }
  gtk_widget_set_visual(w, visual);
}

// The time of the click that asked for the window lets the window manager
// hand it the focus.
void WebWindow::Show() { ShowAt(gtk_get_current_event_time()); }

// The time of the action that asked stays the one the focus is asked with
// when the window appears later: the window manager weighs it against what
// the user did since.
void WebWindow::ShowAt(guint32 time) {
  if (!window_) return;
  LoadPage();
  Await({true, time});
}

// The window refuses the focus until the user clicks it (see PressedInside),
// so that no window manager hands it over as it appears.
void WebWindow::ShowInactive() {
  if (!window_) return;
  LoadPage();
  Await({false, GDK_CURRENT_TIME});
}

void WebWindow::Await(Waiting how) {
  waiting_ = how;
  LimitWait();
  Proceed();
}

// A window asked to show appears once its page is ready (a page that cannot
// be made, without the engine, never is: nothing to wait for) and, where
// the page's clear parts would show black, once it is cut to what the page
// draws.
void WebWindow::Proceed() {
  if (!waiting_ || (page_ && !ready_)) return;
  ChooseVisual();
  if (!ClearShowsBlack()) {
    Unshape();
  } else if (page_ && !shapeFresh_) {
    return Reshape();
  }
  Appear(waiting_->activate, waiting_->time);
}

void WebWindow::Appear(bool activate, guint32 time) {
  StopWaiting();
  // Made anew without the focus, it gets none back to end the remaking.
  if (!activate) remaking_ = false;
  ChooseVisual();
  GtkWindow* w = window_.get();
  if (!activate) {
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_widget_show(GTK_WIDGET(w));
    return;
  }
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, TRUE);
  const bool wasVisible = gtk_widget_get_visible(GTK_WIDGET(w));
  gtk_window_present_with_time(w, time);
  // A window being mapped only asks for the focus through its map, which
  // window managers may refuse to a utility window; so it asks outright.
  if (!wasVisible) gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(w)), time);
}

// The wait is limited from the page's load on, when it could be ready at
// once: a page still loading is not shown half made.
void WebWindow::LimitWait() {
  if (waiting_ && loaded_ && waitSource_ == 0) waitSource_ = g_timeout_add(kReadyWaitMs, &WebWindow::WaitOver, this);
}

void WebWindow::StopWaiting() {
  waiting_.reset();
  if (waitSource_ != 0) g_source_remove(waitSource_);
  waitSource_ = 0;
}

// A page that holds its readiness and never lets it go is broken, and a
// picture that never comes a fault of the engine; the window is shown all
// the same.
gboolean WebWindow::WaitOver(gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->waitSource_ = 0;
  if (const auto waiting = self->waiting_) self->Appear(waiting->activate, waiting->time);
  return G_SOURCE_REMOVE;
}

// The web engine keeps its pictures of the page from one showing to the next
// and redraws only what changed; on a clear background it leaves what was
// drawn where the page now draws nothing, so a panel that opens with its
// caret on the other side, or further along, would show the old caret's
// strip beside the new one. Pictures of a new size start clear: the page
// of a transparent window that hides from a compositor is made one pixel
// shorter, and has its size back, in new pictures, at its next showing.
void WebWindow::Hide() {
  StopWaiting();
  remaking_ = false;
  if (!window_) return;
  ClearPictures();
  gtk_widget_hide(GTK_WIDGET(window_.get()));
}

bool WebWindow::ClearPictures() {
  if (!Options().transparent || !page_ || !gtk_widget_get_visible(GTK_WIDGET(window_.get())) || ClearShowsBlack()) {
    return false;
  }
  GtkAllocation area{};
  gtk_widget_get_allocation(page_->Widget(), &area);
  if (area.height <= 1) return false;
  --area.height;
  gtk_widget_size_allocate(page_->Widget(), &area);
  return true;
}

// A window waiting for its page counts as shown: it is on its way.
bool WebWindow::IsVisible() const {
  return window_ && (waiting_ || gtk_widget_get_visible(GTK_WIDGET(window_.get())));
}

void WebWindow::SetContentSize(int width, int height) {
  if (window_) gtk_window_resize(window_.get(), std::max(width, 1), std::max(height, 1));
}

Rect WebWindow::Bounds() const {
  if (!window_) return {};
  Rect r;
  gtk_window_get_position(window_.get(), &r.x, &r.y);
  gtk_window_get_size(window_.get(), &r.width, &r.height);
  return r;
}

void WebWindow::SetPosition(int x, int y) {
  if (!window_) return;
  asked_ = Point{x, y};
  gtk_window_move(window_.get(), x, y);
}

void WebWindow::Center() {
  if (!window_) return;
  asked_.reset();
  TellDisplaced(false);
  const Rect area = WorkArea();
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  gtk_window_move(window_.get(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

Rect WebWindow::WorkArea() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor) return ScreenOf(monitor).workArea;
  Rect bounds = Bounds();
  return ScreenAt(bounds).workArea;
}

void WebWindow::PageSized(int width, int height) {
  if (!Options().fitContent) return;
  const Size fitted = FittedContentSize(width, height, WorkArea());
  int current = 0;
  int currentHeight = 0;
  gtk_window_get_size(window_.get(), &current, &currentHeight);
  if (fitted.width != current || fitted.height != currentHeight) {
    gtk_window_resize(window_.get(), fitted.width, fitted.height);
  }
}

// Each event carries a complete snapshot, so a later one of the same name
// supersedes an earlier one. The latest of each is also handed over with
// the page, so that a page loading (or loading again) starts from it.
void WebWindow::Deliver(std::string_view event, std::string script) {
  std::erase_if(events_, [&](const auto& entry) { return entry.first == event; });
  events_.emplace_back(event, script);
  HandOverEvents();
  RunOnPage(event, std::move(script));
}

void WebWindow::HandOverEvents() {
  if (!page_) return;
  std::string scripts;
  for (const auto& [event, script] : events_) scripts += script;
  page_->HandOver(scripts);
}

// A page that is slow to load, or whose loading has not begun (a panel never
// opened), holds at most one script per name until it has loaded.
void WebWindow::RunOnPage(std::string_view name, std::string script) {
  if (page_ && loaded_) {
    page_->RunScript(script);
    DrawingChanged();
    return;
  }
  std::erase_if(held_, [&](const auto& entry) { return entry.first == name; });
  held_.emplace_back(name, std::move(script));
}

void WebWindow::DeliverToPage(std::string_view event, const std::string& payloadJson) {
  Deliver(event, EventScript(event, payloadJson));
}

void WebWindow::PageLoadStarted() { loaded_ = false; }

void WebWindow::PageLoaded() {
  loaded_ = true;
  for (auto held = std::move(held_); const auto& entry : held) page_->RunScript(entry.second);
  held_.clear();
  LimitWait();
}

void WebWindow::PageReady() {
  if (ready_) return;
  ready_ = true;
  DrawingChanged();
  Proceed();
  FireReadyToShow();
}

// Without a compositor (or in a window whose visual was chosen before the
// compositor came), a window cannot show the page's clear parts as clear.
bool WebWindow::ClearShowsBlack() const {
  if (!Options().transparent || !window_) return false;
  GtkWidget* w = GTK_WIDGET(window_.get());
  GdkScreen* screen = gtk_widget_get_screen(w);
  GdkVisual* withAlpha = gdk_screen_get_rgba_visual(screen);
  return !gdk_screen_is_composited(screen) || !withAlpha || gtk_widget_get_visual(w) != withAlpha;
}

// What the page draws may have changed: its shape is made again before the
// window next appears, or now if it is on screen.
void WebWindow::DrawingChanged() {
  ++drawings_;
  shapeFresh_ = false;
  if (window_ && gtk_widget_get_visible(GTK_WIDGET(window_.get())) && ClearShowsBlack()) Reshape();
}

// The shape comes from a picture of the page; a change while the picture
// was on its way asks for another.
void WebWindow::Reshape() {
  if (picturing_ || !page_) return;
  picturing_ = true;
  const unsigned asked = drawings_;
  page_->Picture([this, asked](cairo_surface_t* picture) {
    picturing_ = false;
    if (!window_) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_.get(), &width, &height);
    const int scale = picture ? std::max(1, cairo_image_surface_get_width(picture) / std::max(width, 1)) : 1;
    const Region shape = OpaqueRegion(picture, scale);
    // A page that draws nothing yet (or a picture that failed) would leave
    // no window at all: it goes as it is rather than wait for ever.
    const bool drawn = !cairo_region_is_empty(shape.get());
    if (drawn && ClearShowsBlack()) {
      gtk_widget_shape_combine_region(GTK_WIDGET(window_.get()), shape.get());
      shaped_ = true;
    }
    shapeFresh_ = !drawn || asked == drawings_;
    if (!shapeFresh_ && gtk_widget_get_visible(GTK_WIDGET(window_.get()))) return Reshape();
    Proceed();
  });
}

void WebWindow::Unshape() {
  if (!shaped_) return;
  shaped_ = false;
  gtk_widget_shape_combine_region(GTK_WIDGET(window_.get()), nullptr);
}

void WebWindow::PagePopupOpened() { popupOpen_ = true; }

// The popup gives the keyboard back as it closes. Should the focus have gone
// to another window meanwhile, the loss held back while it was open is told
// now, to the toolkit and the page as well.
void WebWindow::PagePopupClosed() {
  popupOpen_ = false;
  if (!blurHeld_ || HoldsInputFocus(window_.get())) return;
  blurHeld_ = false;
  GtkWidget* widget = GTK_WIDGET(window_.get());
  GdkEvent* lost = gdk_event_new(GDK_FOCUS_CHANGE);
  lost->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  lost->focus_change.in = FALSE;
  gtk_widget_send_focus_change(widget, lost);
  gdk_event_free(lost);
}

void WebWindow::PageCalled(std::string name, std::string argsJson, std::function<void(Result<std::string>)> answer) {
  WebShell& shell = shell_;
  shell.PageCall(std::move(name), std::move(argsJson),
                 [&shell, answer = std::move(answer)](Result<std::string> result) mutable {
                   // Moved on, so the answer is always let go of on the main thread.
                   shell.Post([answer = std::move(answer), result = std::move(result)] { answer(result); });
                 });
}

void WebWindow::DestroyNative() {
  StopWaiting();
  if (placeCheck_ != 0) g_source_remove(placeCheck_);
  placeCheck_ = 0;
  Disconnect();
  held_.clear();
  events_.clear();
  page_.reset();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
  window_.reset();
}

void WebWindow::Disconnect() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_.get())), this);
  if (page_) g_signal_handlers_disconnect_by_data(page_->Widget(), this);
}

void WebWindow::Realized(GtkWidget* widget, gpointer data) {
  const WindowOptions& o = static_cast<WebWindow*>(data)->Options();
  if (!o.disableMinimise && !o.disableMaximise) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_CLOSE;
  if (!o.disableMinimise) functions |= GDK_FUNC_MINIMIZE;
  if (!o.disableMaximise) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// A hidden window takes the visual that fits now, a shown one is made
// anew with it: it leaves the screen for a moment and comes back as it was,
// the focus included (the loss meanwhile is no loss to its listeners).
void WebWindow::CompositedChanged(GdkScreen*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  GtkWidget* w = GTK_WIDGET(self->window_.get());
  self->DrawingChanged();
  if (!gtk_widget_get_visible(w) || gtk_widget_get_visual(w) == self->FittingVisual()) {
    self->ChooseVisual();
    if (!self->ClearShowsBlack()) self->Unshape();
    return;
  }
  const bool focused = gtk_window_is_active(self->window_.get());
  self->remaking_ = true;
  gtk_widget_hide(w);
  self->Await({focused, GDK_CURRENT_TIME});
}

gboolean WebWindow::Configured(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // The window passes through other places while it is mapped and framed:
  // where it stands is looked at once it has stopped moving.
  if (self->asked_ && gtk_widget_get_visible(widget)) {
    if (self->placeCheck_ != 0) g_source_remove(self->placeCheck_);
    self->placeCheck_ = g_timeout_add(kPlaceSettleMs, &WebWindow::CheckPlace, self);
  }
  if (event->width != self->lastWidth_ || event->height != self->lastHeight_) {
    self->lastWidth_ = event->width;
    self->lastHeight_ = event->height;
    self->DrawingChanged();
    self->FireResize();
  }
  return FALSE;
}

// A position is asked for the frame's corner, where the window manager
// draws a frame.
gboolean WebWindow::CheckPlace(gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->placeCheck_ = 0;
  GtkWidget* widget = GTK_WIDGET(self->window_.get());
  if (self->asked_ && gtk_widget_get_visible(widget)) {
    int x = 0;
    int y = 0;
    gdk_window_get_root_origin(gtk_widget_get_window(widget), &x, &y);
    self->TellDisplaced(x != self->asked_->x || y != self->asked_->y);
  }
  return G_SOURCE_REMOVE;
}

// Some window managers put a window where they see fit (sway centres it):
// the page is told, by `data-displaced` on its root, that the window does
// not stand where it was put, so that what points from it at a place on
// the screen (the panel's caret) can stand down.
void WebWindow::TellDisplaced(bool displaced) {
  if (displaced == displaced_) return;
  displaced_ = displaced;
  RunOnPage("displaced", std::string("document.documentElement.toggleAttribute('data-displaced', ") +
                           (displaced ? "true" : "false") + ");");
  // A window manager places a window as it maps it, so the page is told
  // while it is shown; the engine would keep the caret's pixels in the clear
  // strip (see Hide): the page goes on in new pictures, of a page one pixel
  // shorter for a moment.
  if (ClearPictures()) gtk_widget_queue_resize(page_->Widget());
}

// A popup of the page grabs the keyboard, which reads as a loss of focus,
// yet the focus has not left: the window keeps it once the popup closes. So
// the loss stops here, before the toolkit and the page hear of it (a page
// told of it would take it for the user leaving, and a panel page goes home).
gboolean WebWindow::FocusLost(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->remaking_) return TRUE;
  if (self->popupOpen_ && HoldsInputFocus(self->window_.get())) {
    self->blurHeld_ = true;
    return TRUE;
  }
  self->FireBlur();
  return FALSE;
}

gboolean WebWindow::FocusGained(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->blurHeld_ = false;
  self->remaking_ = false;
  return FALSE;
}

// A window shown without the focus takes it once the user clicks it, so that
// the keyboard reaches its page too. The press goes on to the page.
gboolean WebWindow::PressedInside(GtkWidget*, GdkEventButton* event, gpointer data) {
  GtkWindow* window = static_cast<WebWindow*>(data)->window_.get();
  if (event->type != GDK_BUTTON_PRESS || gtk_window_get_accept_focus(window)) return FALSE;
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_present_with_time(window, event->time);
  return FALSE;
}

gboolean WebWindow::DeleteRequested(GtkWidget*, GdkEvent*, gpointer self) {
  // Closing goes through the close listeners, which may keep the window.
  static_cast<WebWindow*>(self)->Close();
  return TRUE;
}

gboolean WebWindow::KeyLeftOver(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<WebWindow*>(self)->EscapeUnhandled();
  return TRUE;
}

}  // namespace stillwend::shell::gtk
