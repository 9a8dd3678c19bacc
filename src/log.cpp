/*
 * Builds log lines and appends them to the log's file. Printf in the header does nothing for an
 * empty path; otherwise it fills the format through FormatMessage and passes the text to append,
 * which adds the local time and a newline and holds the mutex just for the write.
 */
#include "src/log.hpp"

#include <chrono>
#include <cstdio>

#include "platform/files.hpp"
#include "platform/local_time.hpp"

namespace stillwend {
namespace {

std::string LocalTimestamp() {
  const LocalTime local = ToLocalTime(std::chrono::system_clock::now());
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  return text;
}

}  // namespace

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string message;
  message.reserve(format.size() + 64);
  auto next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' at the very end is copied as it is, which also keeps the read of the next character in
    // bounds.
    if (format[i] != '%' || i + 1 == format.size()) {
      message += format[i];
      continue;
    }
    char conversion = format[++i];
    if (conversion == 's' && next != arguments.end()) {
      message += *next++;
    } else if (conversion != 's') {
      // "%%" ends up here: "%s%%" with "7" gives "7%". A "%s" with no argument left adds nothing.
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
  // Logging never fails its caller: a line that cannot be written is lost.
  [[maybe_unused]] Status written = AppendToFile(path, line);
}

EventLog OpenEventLog(const FolderLookup& folders) {
  auto logs = folders("logs");
  if (!logs) return EventLog();
  return EventLog(*logs / "popup.log");
}

}  // namespace stillwend
