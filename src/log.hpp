#pragma once
// The event log: "popup.log" in the "logs" folder, one line per event. It
// only ever appends, and no failure of it reaches the caller.
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace stillwend {

// A message format whose only conversion is "%s" ("%%" is a percent sign),
// checked at compile time against the number of arguments.
template <std::size_t Arguments>
class LogFormat {
 public:
  template <std::size_t N>
  consteval LogFormat(const char (&text)[N]) : text_(text, N - 1) {
    std::size_t placeholders = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] != '%') continue;
      if (i + 1 == text_.size()) invalid("a lone % ends the format");
      if (text_[i + 1] == 's') ++placeholders;
      else if (text_[i + 1] != '%') invalid("only %s and %% are understood");
      ++i;
    }
    if (placeholders != Arguments) invalid("one argument per %s");
  }
  std::string_view text() const { return text_; }

 private:
  // Not constexpr: reaching it makes the format a compile-time error.
  static void invalid(const char*) {}
  std::string_view text_;
};

// Fills each "%s" of `format` with the next argument, taken as it is.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> arguments);

class EventLog {
 public:
  // An empty path switches the log off.
  explicit EventLog(std::filesystem::path path = {});
  // Moves the path only; a log that others already share must not be moved.
  EventLog(EventLog&& other) noexcept;

  const std::filesystem::path& Path() const { return path; }

  template <class... Args>
    requires(std::convertible_to<const Args&, std::string_view> && ...)
  void Printf(LogFormat<sizeof...(Args)> format, const Args&... args) {
    if (path.empty()) return;
    append(FormatMessage(format.text(), {std::string_view(args)...}));
  }

 private:
  void append(std::string_view message);

  std::mutex mu;
  std::filesystem::path path;
};

// The log in the "logs" folder that `folders` resolves, or a silent one when
// the folder cannot be resolved or made.
EventLog OpenEventLog(const FolderLookup& folders);

}  // namespace stillwend
