#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/error_text_win.hpp"

namespace stillwend {
namespace {

// Every handle lets others read, write, rename and delete the file while it
// is open: a reader of the settings file must never make a save fail, nor a
// reader of the log an append.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "open C:\Users\x\AppData\Roaming\Stillwend\settings.json: no such file or directory"
DWORD Refined(DWORD error, const std::filesystem::path& path);

Error SystemError(std::string_view operation, const std::filesystem::path& path, DWORD error) {
  return Error{std::string(operation) + " " + path.string() + ": " + ErrorText(Refined(error, path))};
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now so that the caller sees the error; the destructor then has nothing to do.
  bool Close() { return !valid() || CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

 private:
  HANDLE handle_;
};

// Paths are wide at every call, so that names outside the ANSI code page work.
FileHandle Open(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return FileHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
}

// 0, or the error of the write that failed. Handles are binary: the bytes
// land as they are, without newline translation.
DWORD WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    bytes.remove_prefix(written);
  }
  return 0;
}

// Replaces `to` by `from` in one step, returning only once the new name is
// on the disk: that is the folder flush that Linux needs apart. 0, or the
// error. Windows refuses to replace a file while another handle has it open,
// even one that shares deletion: a reader (the program's own, an indexer,
// a virus scanner, an editor) holds it for moments, so the replace is tried
// again for up to a second before the reader counts as a failure.
DWORD Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED && !(GetFileAttributesW(to.c_str()) & FILE_ATTRIBUTE_READONLY));
    if (!held || attempt == 20) return error;
    ::Sleep(50);
  }
}

// Windows reports a path through a file as a path not found; Linux's text,
// which names the cause, is the program's on both systems.
DWORD Refined(DWORD error, const std::filesystem::path& path) {
  if (error != ERROR_PATH_NOT_FOUND) return error;
  for (std::filesystem::path folder = path.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return attributes & FILE_ATTRIBUTE_DIRECTORY ? error : ERROR_DIRECTORY;
  }
  return error;
}

}  // namespace

Result<std::optional<std::string>> ReadFileIfPresent(const std::filesystem::path& path, std::size_t maxBytes) {
  // Backup semantics let a folder in the file's place open, so that it is
  // refused as what it is rather than as a denied access.
  FileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file.valid()) {
    const DWORD error = Refined(GetLastError(), path);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return SystemError("open", path, error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return SystemError("read", path, GetLastError());
  if (GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Error{"read " + path.string() + ": not a regular file"};
  }
  const Error tooLarge{"read " + path.string() + ": larger than " + std::to_string(maxBytes >> 20) + " MiB"};
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > maxBytes) return tooLarge;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  // Checked while reading too, for a file that grows meanwhile.
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return SystemError("read", path, GetLastError());
    if (got == 0) break;
    if (bytes.size() + got > maxBytes) return tooLarge;
    bytes.append(buffer, got);
  }
  return std::optional<std::string>(std::move(bytes));
}

Status ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  FileHandle file = Open(temporary, GENERIC_WRITE, CREATE_ALWAYS);
  if (!file.valid()) return SystemError("open", temporary, GetLastError());
  // A part-written copy is of no use, and on a full disk it holds the space
  // that the next save needs.
  auto discard = [&](std::string_view operation, DWORD error) {
    file.Close();
    DeleteFileW(temporary.c_str());
    return SystemError(operation, temporary, error);
  };
  if (const DWORD error = WriteAll(file.get(), bytes)) return discard("write", error);
  if (!FlushFileBuffers(file.get())) return discard("sync", GetLastError());
  if (!file.Close()) return discard("close", GetLastError());
  if (const DWORD error = Replace(temporary, path)) {
    DeleteFileW(temporary.c_str());
    return SystemError("rename " + temporary.string(), path, error);
  }
  return Ok();
}

Status AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  // Append access alone: every write goes to the end of the file, wherever
  // another writer left it.
  FileHandle file = Open(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (!file.valid()) return SystemError("open", path, GetLastError());
  if (const DWORD error = WriteAll(file.get(), bytes)) return SystemError("write", path, error);
  if (!file.Close()) return SystemError("close", path, GetLastError());
  return Ok();
}

}  // namespace stillwend
