#include "shell/gtk/page_host/page_engine.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "shell/gtk/page_host/engine_image.hpp"

// Older C libraries do not name it yet.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace stillwend::shell::gtk {

namespace {

// The engine reports that GTK offers it no GL, which is what the program
// asks for (its pages paint in software); every other warning passes.
void QuietAboutGl(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && std::strstr(message, "because GTK failed to initialize GL")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error SystemError(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

Status WriteAll(int fd, std::span<const unsigned char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("cannot write the module");
    if (n == 0) return Error{"cannot write the module: short write"};
    written += static_cast<std::size_t>(n);
  }
  return Ok();
}

// The loader keeps its own mapping of the file, so the descriptor may close
// afterwards. Never unloaded: the engine's types stay registered for the life
// of the process.
Result<void*> OpenDescriptor(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) return Error{dlerror()};
  return module;
}

// An anonymous in-memory file, sealed before loading so that nothing can
// change the code between the copy and the load. It asks for execution
// outright, as kernels that know of executable in-memory files want: where
// the kernel's vm.memfd_noexec forbids them, the request is refused rather
// than granted through a loophole.
Result<void*> OpenFromMemory(std::span<const unsigned char> image) {
  int fd = memfd_create("stillwend-web", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  // Older kernels know no such request, and every in-memory file may run.
  if (fd < 0 && errno == EINVAL) fd = memfd_create("stillwend-web", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return SystemError("in-memory code refused");
  const Descriptor file(fd);
  if (Status failed = WriteAll(fd, image)) return *failed;
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return SystemError("cannot seal the module");
  }
  return OpenDescriptor(fd);
}

// Where code may not run from memory: an unnamed file in the user's runtime
// folder, which must be the user's own and closed to everyone else. Unnamed,
// it cannot be opened through the folder nor outlive the process; only its
// owner may read it.
Result<void*> OpenFromRuntimeFolder(std::span<const unsigned char> image) {
  const char* folder = g_getenv("XDG_RUNTIME_DIR");
  if (!folder || folder[0] != '/') return Error{"no runtime folder"};
  const Descriptor dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return SystemError(folder);
  struct stat info {};
  if (fstat(dir.get(), &info) != 0) return SystemError(folder);
  if (info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Error{std::string(folder) + ": not a private folder of this user"};
  }
  const Descriptor fd(openat(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IXUSR));
  if (fd.get() < 0) return SystemError(folder);
  if (Status failed = WriteAll(fd.get(), image)) return *failed;
  return OpenDescriptor(fd.get());
}

// The module travels inside the program and is loaded from memory, or from
// a private file where the system refuses code from memory.
Result<void*> OpenEngineImage() {
  const std::span<const unsigned char> image = EngineImage();
  auto fromMemory = OpenFromMemory(image);
  if (fromMemory) return fromMemory;
  auto fromFile = OpenFromRuntimeFolder(image);
  if (fromFile) return fromFile;
  // A library that is missing fails both ways alike.
  if (fromFile.error().message == fromMemory.error().message) return fromMemory.error();
  return Error{fromMemory.error().message + "; " + fromFile.error().message};
}

}  // namespace

Result<std::unique_ptr<PageEngine>> LoadPageEngine(PageLookup pages) {
  static std::once_flag quieted;
  std::call_once(quieted, [] { g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &QuietAboutGl, nullptr); });
  auto module = OpenEngineImage();
  if (!module) return Error{"cannot load the web engine: " + module.error().message};
  auto open = reinterpret_cast<OpenPageEngineFn>(dlsym(*module, kPageEngineEntry));
  if (!open) return Error{std::string("cannot load the web engine: ") + dlerror()};
  return std::unique_ptr<PageEngine>(open(std::move(pages)));
}

}  // namespace stillwend::shell::gtk
