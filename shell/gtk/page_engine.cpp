#include "shell/gtk/page_engine.hpp"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace stillwend::shell::gtk {

namespace {

// The engine reports that GTK offers it no GL, which is what the program
// asks for (its pages paint in software); every other warning passes.
void QuietAboutGl(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && std::strstr(message, "because GTK failed to initialize GL")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

std::unique_ptr<PageEngine> LoadPageEngine(PageLookup pages) {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &QuietAboutGl, nullptr);
    // The engine's watch of the whole system's memory reads it every few
    // seconds, which would wake an idle program all day; each web process
    // still watches its own use.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  });
  // Found through the program's run path; never unloaded, as the engine's
  // types stay registered for the life of the process.
  void* module = dlopen(kPageEngineModule, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    g_warning("cannot load the web engine: %s", dlerror());
    return nullptr;
  }
  auto open = reinterpret_cast<OpenPageEngineFn>(dlsym(module, kPageEngineEntry));
  if (!open) {
    g_warning("cannot load the web engine: %s", dlerror());
    return nullptr;
  }
  return std::unique_ptr<PageEngine>(open(std::move(pages)));
}

}  // namespace stillwend::shell::gtk
