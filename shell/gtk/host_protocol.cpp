/*
 * Packs a message's fields into one byte string and takes them out again in the same order.
 * FrameWriter appends each field behind a reserved length that Done fills in last; FrameReader
 * cuts fields off the front of a view and remembers when one does not fit. The bytes carry no
 * field names, so the two Options methods must keep to the same order.
 */
#include "shell/gtk/host_protocol.hpp"

namespace stillwend::shell::gtk {

namespace {

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The options' yes-or-no settings, one bit each in this order.
constexpr bool WindowOptions::*kFlags[] = {
    &WindowOptions::fitContent,        &WindowOptions::hidden,          &WindowOptions::frameless,
    &WindowOptions::disableMinimise,   &WindowOptions::disableMaximise, &WindowOptions::disableFullscreen,
    &WindowOptions::alwaysOnTop,       &WindowOptions::skipTaskbar,     &WindowOptions::transparent,
    &WindowOptions::panel,
};

}  // namespace

FrameWriter::FrameWriter(Kind kind) {
  bytes_.assign(4, '\0');
  bytes_ += static_cast<char>(kind);
}

// Keeps the low 32 bits: -1 travels as FF FF FF FF, and FrameReader::Number turns it back into -1.
FrameWriter& FrameWriter::Number(std::int64_t value) {
  PutU32(bytes_, static_cast<std::uint32_t>(value));
  return *this;
}

FrameWriter& FrameWriter::Text(std::string_view text) {
  PutU32(bytes_, static_cast<std::uint32_t>(text.size()));
  bytes_ += text;
  return *this;
}

FrameWriter& FrameWriter::Options(const WindowOptions& o) {
  Text(o.title).Text(o.url).Number(o.width).Number(o.height);
  Number(o.minWidth).Number(o.maxWidth).Number(o.minHeight).Number(o.maxHeight);
  std::uint32_t flags = 0;
  // A setting's place in kFlags is its bit: fitContent and frameless together give 1 + 4 = 5.
  for (std::size_t i = 0; i < std::size(kFlags); ++i) {
    if (o.*kFlags[i]) flags |= 1u << i;
  }
  Number(flags).Number(o.position ? 1 : 0);
  // Both coordinates are written even without a position, so the number of fields stays fixed; the
  // 1 or 0 before them tells the cases apart.
  const Point at = o.position.value_or(Point{});
  return Number(at.x).Number(at.y);
}

std::string FrameWriter::Done() && {
  // A hide frame with its window number holds 4 + 1 + 4 = 9 bytes, so its length is 5.
  const auto length = static_cast<std::uint32_t>(bytes_.size() - 4);
  for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return std::move(bytes_);
}

std::optional<Kind> FrameReader::ReadKind() {
  if (failed_ || rest_.empty()) return std::nullopt;
  auto kind = static_cast<Kind>(static_cast<unsigned char>(rest_[0]));
  rest_.remove_prefix(1);
  return kind;
}

std::optional<std::uint32_t> FrameReader::Unsigned() {
  if (failed_ || rest_.size() < 4) {
    failed_ = true;
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(rest_[i])) << (8 * i);
  rest_.remove_prefix(4);
  return value;
}

std::optional<std::int32_t> FrameReader::Number() {
  auto value = Unsigned();
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::optional<std::string_view> FrameReader::Text() {
  auto size = Unsigned();
  if (!size || *size > rest_.size()) {
    failed_ = true;
    return std::nullopt;
  }
  // A view into the frame, not a copy: it is valid only as long as the frame's bytes are.
  std::string_view text = rest_.substr(0, *size);
  rest_.remove_prefix(*size);
  return text;
}

std::optional<WindowOptions> FrameReader::Options() {
  WindowOptions o;
  auto title = Text();
  auto url = Text();
  auto width = Number(), height = Number();
  auto minWidth = Number(), maxWidth = Number(), minHeight = Number(), maxHeight = Number();
  auto flags = Unsigned();
  auto positioned = Number(), x = Number(), y = Number();
  // One check covers all the reads above, since a failed one makes the later ones fail too; the
  // values may be dereferenced only after it.
  if (failed_) return std::nullopt;
  o.title = *title;
  o.url = *url;
  o.width = *width;
  o.height = *height;
  o.minWidth = *minWidth;
  o.maxWidth = *maxWidth;
  o.minHeight = *minHeight;
  o.maxHeight = *maxHeight;
  for (std::size_t i = 0; i < std::size(kFlags); ++i) o.*kFlags[i] = (*flags & (1u << i)) != 0;
  if (*positioned) o.position = Point{*x, *y};
  return o;
}

}  // namespace stillwend::shell::gtk
