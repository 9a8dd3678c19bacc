#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/screens.hpp"
#include "shell/gtk/program/tray_icon.hpp"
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
  if (noHostSource_ != 0) g_source_remove(noHostSource_);
  noHostSource_ = 0;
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
  if (noHostSource_ == 0) {
    noHostSource_ = g_timeout_add_full(G_PRIORITY_LOW, kNoTrayHostMs, &GtkShell::TellNoTrayHost, this, nullptr);
  }
  return std::shared_ptr<Tray>(*tray);
}

gboolean GtkShell::TellNoTrayHost(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  self->noHostSource_ = 0;
  auto tray = self->tray_.lock();
  if (tray && !tray->IsShown()) {
    GDateTime* now = g_date_time_new_now_local();
    gchar* stamp = g_date_time_format(now, "%Y/%m/%d %H:%M:%S");
    // The reminders go on; a start of the program from a launcher or a
    // terminal is then the way to its panel.
    g_printerr("%s tray: no tray host found; the reminders go on, and starting %s again opens its panel\n", stamp,
               std::string(kAppName).c_str());
    g_free(stamp);
    g_date_time_unref(now);
  }
  return G_SOURCE_REMOVE;
}

Display GtkShell::PrimaryDisplay() { return PrimaryScreen(); }

Display GtkShell::DisplayMatching(const Rect& rect) { return ScreenAt(rect); }

}  // namespace stillwend::shell::gtk
