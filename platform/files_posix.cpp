#include "platform/files.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace stillwend {
namespace {

// "open /x/settings.json: no such file or directory"
Error SystemError(std::string_view operation, const std::filesystem::path& path, int error) {
  std::string message = std::strerror(error);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return Error{std::string(operation) + " " + path.string() + ": " + message};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that the caller sees the error; the destructor then has nothing to do.
  int Close() { return fd_ < 0 ? 0 : ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

Result<std::optional<std::string>> ReadFileIfPresent(const std::filesystem::path& path, std::size_t maxBytes) {
  // Not blocking: a named pipe in the file's place must not stop the start.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return SystemError("open", path, errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return SystemError("read", path, errno);
  if (!S_ISREG(info.st_mode)) return Error{"read " + path.string() + ": not a regular file"};
  const Error tooLarge{"read " + path.string() + ": larger than " + std::to_string(maxBytes >> 20) + " MiB"};
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  // Checked while reading too, for a file that grows meanwhile.
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) return tooLarge;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(bytes));
}

Status ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return SystemError("open", temporary, errno);
  // A part-written copy is of no use, and on a full disk it holds the space
  // that the next save needs.
  auto discard = [&](std::string_view operation, int error) {
    file.Close();
    ::unlink(temporary.c_str());
    return SystemError(operation, temporary, error);
  };
  if (const int error = WriteAll(file.get(), bytes)) return discard("write", error);
  if (::fsync(file.get()) != 0) return discard("sync", errno);
  if (file.Close() != 0) return discard("close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemError("rename " + temporary.string(), path, error);
  }
  // The new file is in place: that is the save's outcome. Flushing the
  // folder's entries only hastens the rename to the disk, so a folder that
  // cannot be opened or flushed does not turn the save into a failure.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return Ok();
}

Status AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) return SystemError("open", path, errno);
  if (const int error = WriteAll(file.get(), bytes)) return SystemError("write", path, error);
  if (file.Close() != 0) return SystemError("close", path, errno);
  return Ok();
}

}  // namespace stillwend
