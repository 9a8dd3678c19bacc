#pragma once
// The messages between the program and its page host, the helper process
// that holds the windows and the web engine. Each travels as one frame: its
// length (4 bytes, little-endian, not counting itself), its kind (1 byte),
// then its fields in order, numbers as 4 bytes little-endian and texts as
// their length followed by their bytes. A page host is always the program's
// own helper, started by it, so both ends speak the same version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

// Larger frames are refused: a state snapshot of many years of statistics is
// a few megabytes at most.
inline constexpr std::uint32_t kMaxFrame = 64u << 20;

enum class Kind : std::uint8_t {
  // To the page host.
  pages = 1,    // count, then for each page: path, MIME type, bytes
  create,       // window, options
  show,         // window, activate (0 or 1), X server time of the action
  hide,         // window
  destroy,      // window (its close has been agreed)
  contentSize,  // window, width, height
  position,     // window, x, y
  send,         // window, event, payload
  broadcast,    // event, payload
  reply,        // call, ok (0 or 1), result JSON or error text
  // From the page host.
  readyToShow = 64,  // window
  blur,              // window
  closeAsked,        // window
  resized,           // window, width, height (outer size)
  call,              // call, name, arguments JSON
  pagesReady,        // the web engine has loaded
  pagesUnavailable,  // the web engine cannot load: the reason (the page host then ends)
};

class FrameWriter {
 public:
  explicit FrameWriter(Kind kind);
  FrameWriter& Number(std::int64_t value);  // within 32 bits
  FrameWriter& Text(std::string_view text);
  FrameWriter& Options(const WindowOptions& options);
  // The whole frame, its length filled in.
  std::string Done() &&;

 private:
  std::string bytes_;
};

// Reads the fields of one frame (after its length). A field that runs past
// the end leaves the reader failed; every later read then fails too.
class FrameReader {
 public:
  explicit FrameReader(std::string_view body) : rest_(body) {}
  std::optional<Kind> ReadKind();
  std::optional<std::int32_t> Number();
  std::optional<std::uint32_t> Unsigned();
  std::optional<std::string_view> Text();
  std::optional<WindowOptions> Options();
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

}  // namespace stillwend::shell::gtk
