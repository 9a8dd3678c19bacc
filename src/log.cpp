#include "src/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

namespace stillwend {
namespace {

std::string LocalTimestamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, size);
}

}  // namespace

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string message;
  message.reserve(format.size() + 64);
  auto next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      message += format[i];
      continue;
    }
    char conversion = format[++i];
    if (conversion == 's' && next != arguments.end()) {
      message += *next++;
    } else if (conversion != 's') {
      message += conversion;
    }
  }
  return message;
}

EventLog::EventLog(std::filesystem::path path) : path(std::move(path)) {}

EventLog::EventLog(EventLog&& other) noexcept {
  std::lock_guard lock(other.mu);
  path = std::move(other.path);
}

void EventLog::append(std::string_view message) {
  std::string line = "[" + LocalTimestamp() + "] ";
  line += message;
  line += '\n';

  std::lock_guard lock(mu);
  // Opened for each line, so the file may be moved or deleted meanwhile.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

EventLog OpenEventLog(const FolderLookup& folders) {
  auto logs = folders("logs");
  if (!logs) return EventLog();
  return EventLog(*logs / "popup.log");
}

}  // namespace stillwend
