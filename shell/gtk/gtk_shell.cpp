#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/screens.hpp"
#include "shell/gtk/program/tray_icon.hpp"
#include "shell/gtk/said.hpp"
#include "platform/folders.hpp"

namespace stillwend::shell::gtk {

namespace {

// How long a tray icon waits for a tray host before the program says that
// none shows it.
constexpr guint kNoTrayHostMs = 3000;

}  // namespace

GtkShell::GtkShell(bool watchResume) : watchResume_(watchResume) {
  // The windows paint in software, so GDK's probe of the GL driver at start
  // would only cost time and memory (the driver brings a compiler along).
  g_setenv("GDK_GL", "disable", FALSE);
  // The engine's watch of the whole system's memory reads it every few
  // seconds, which would wake an idle program all day; each web process
  // still watches its own use.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

GtkShell::~GtkShell() { CloseQueue(); }

Status GtkShell::RunLoop() {
  // On a Wayland session the program runs through XWayland: the tray icon
  // and the window placement it needs exist only on X11.
  gdk_set_allowed_backends("x11");
  static std::once_flag named;
  std::call_once(named, [] {
    g_set_prgname("stillwend");
    g_set_application_name(std::string(kAppName).c_str());
  });
  if (!gtk_init_check(nullptr, nullptr)) {
    CloseQueue();
    return Fail("cannot open display");
  }
  gtk_window_set_default_icon_name(std::string(kAppId).c_str());
  if (watchResume_) resume_ = std::make_unique<ResumeWatch>([this] { FireResume(); });
  LoopStarting();
  gtk_main();
  LoopEnded();
  presence_.reset();
  if (noHostSource_ != 0) g_source_remove(noHostSource_);
  if (dropSource_ != 0) g_source_remove(dropSource_);
  noHostSource_ = dropSource_ = 0;
  // This start is over: a new one may run.
  instance_.reset();
  // Still the owner of the loop's context while the queue is dropped, so
  // that dropped page calls can still be rejected.
  g_main_context_acquire(g_main_context_default());
  CloseQueue();
  g_main_context_release(g_main_context_default());
  return Ok();
}

void GtkShell::EndLoop() { gtk_main_quit(); }

bool GtkShell::Post(std::function<void()> work) {
  std::lock_guard lock(mu_);
  if (ended_) return false;
  queue_.push_back(std::move(work));
  // One wake-up serves every job queued before it runs.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::RunQueued, this, nullptr);
  return true;
}

gboolean GtkShell::RunQueued(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(self->mu_);
    jobs.swap(self->queue_);
    self->source_ = 0;
  }
  for (auto& job : jobs) job();
  return G_SOURCE_REMOVE;
}

void GtkShell::CloseQueue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: a dropped job releases whoever waits for it.
}

bool GtkShell::RequestSingleInstance() {
  if (instance_) return true;
  auto userData = Folder("userData");
  // Without a user-data folder the start ends soon anyway, with its reason.
  if (!userData) return true;
  instance_ = SingleInstance::Claim(*userData, [this] { FireSecondInstance(); });
  return instance_ != nullptr;
}

Result<std::shared_ptr<Tray>> GtkShell::CreateTray(const TrayOptions& options) {
  auto tray = TrayIcon::Create(options);
  if (!tray) return tray.error();
  TrayCreated(**tray);
  tray_ = *tray;
  (*tray)->OnItemDropped([this] {
    if (dropTold_ || dropSource_ != 0) return;
    dropSource_ = g_timeout_add_full(G_PRIORITY_LOW, kNoTrayHostMs, &GtkShell::TellItemDropped, this, nullptr);
  });
  (*tray)->OnShown([this] {
    if (dropSource_ == 0) return;
    g_source_remove(dropSource_);
    TellItemDropped(this);
  });
  if (noHostSource_ == 0) {
    noHostSource_ = g_timeout_add_full(G_PRIORITY_LOW, kNoTrayHostMs, &GtkShell::TellNoTrayHost, this, nullptr);
  }
  return std::shared_ptr<Tray>(*tray);
}

gboolean GtkShell::TellNoTrayHost(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  self->noHostSource_ = 0;
  auto tray = self->tray_.lock();
  // The reminders go on; a start of the program from a launcher or a
  // terminal is then the way to its panel.
  if (tray && !tray->IsShown()) {
    Say("tray: no tray host found; the reminders go on, and starting " + std::string(kAppName) +
        " again opens its panel");
  }
  return G_SOURCE_REMOVE;
}

// Said once a run, when the XEmbed icon has taken the item's place or when
// it has had as long as a start gives a tray host.
gboolean GtkShell::TellItemDropped(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  self->dropSource_ = 0;
  self->dropTold_ = true;
  auto tray = self->tray_.lock();
  if (!tray) return G_SOURCE_REMOVE;
  if (tray->IsShown()) {
    Say("tray: the tray host refused the status notifier item; the icon shows in the XEmbed tray instead");
  } else {
    Say("tray: the tray host refused the status notifier item, and no XEmbed tray shows the icon; the reminders go "
        "on, and starting " + std::string(kAppName) + " again opens its panel");
  }
  return G_SOURCE_REMOVE;
}

Presence GtkShell::WatchPresence(const PresenceWatch& watch) {
  if (!presence_) presence_ = std::make_unique<DesktopPresence>([this](const Presence& now) { FirePresence(now); });
  return presence_->Watch(watch);
}

Display GtkShell::PrimaryDisplay() { return PrimaryScreen(); }

Display GtkShell::DisplayMatching(const Rect& rect) { return ScreenAt(rect); }

}  // namespace stillwend::shell::gtk
