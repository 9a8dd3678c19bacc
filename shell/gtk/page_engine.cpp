#include "shell/gtk/page_engine.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "shell/gtk/engine_image.hpp"

namespace stillwend::shell::gtk {

namespace {

// The engine reports that GTK offers it no GL, which is what the program
// asks for (its pages paint in software); every other warning passes.
void QuietAboutGl(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && std::strstr(message, "because GTK failed to initialize GL")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// The module travels inside the program, so it is handed to the loader as
// an anonymous in-memory file, sealed before loading so that nothing can
// change the code between the copy and the load. Never unloaded: the
// engine's types stay registered for the life of the process.
void* OpenEngineImage() {
  const std::span<const unsigned char> image = EngineImage();
  const int fd = memfd_create("stillwend-web", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    g_warning("cannot load the web engine: %s", std::strerror(errno));
    return nullptr;
  }
  std::size_t written = 0;
  while (written < image.size()) {
    const ssize_t n = write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_warning("cannot load the web engine: %s", n < 0 ? std::strerror(errno) : "short write");
      close(fd);
      return nullptr;
    }
    written += static_cast<std::size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    g_warning("cannot load the web engine: %s", std::strerror(errno));
    close(fd);
    return nullptr;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // The loader keeps its own mapping of the file.
  close(fd);
  if (!module) g_warning("cannot load the web engine: %s", dlerror());
  return module;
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
  void* module = OpenEngineImage();
  if (!module) return nullptr;
  auto open = reinterpret_cast<OpenPageEngineFn>(dlsym(module, kPageEngineEntry));
  if (!open) {
    g_warning("cannot load the web engine: %s", dlerror());
    return nullptr;
  }
  return std::unique_ptr<PageEngine>(open(std::move(pages)));
}

}  // namespace stillwend::shell::gtk
