/*
 * Walks JSON text in one forward pass without building a tree, and writes strings back in quoted
 * form. The reader's position, its stack of open brackets and its pending-value flag together
 * decide which step may come next: Next looks at a value's kind, a typed read or Skip takes it,
 * and NextMember or NextElement moves on inside a container opened by Enter. The first error
 * sticks, so a caller can run several steps and look at failed() once, after Finish or SkipRest.
 * Reading and writing share one UTF-8 decoder, so both agree on which bytes are ill-formed.
 */
#include "src/store/store_json.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace stillwend {
namespace {

// The length is at least 1 even for an invalid result, so a loop that advances by it cannot stall.
struct Utf8Sequence {
  std::size_t length;  // bytes of the character, or of the maximal ill-formed subpart
  bool valid;
};

// Reads the character starting at text[i] by the well-formed byte ranges of
// the Unicode standard (no overlong forms, surrogates or values past U+10FFFF).
Utf8Sequence ReadUtf8(std::string_view text, std::size_t i) {
  // The caller must keep i below text.size(); the first byte is read unchecked.
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {1, true};
  int continuation = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    // A second byte below A0 would encode a value under U+0800, which has a shorter form.
    continuation = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    // A second byte above 9F would encode a surrogate, U+D800 to U+DFFF.
    continuation = 2, high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F;
  } else {
    // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF cannot start a character.
    return {1, false};
  }
  std::size_t length = 1;
  // The narrowed range holds for the second byte only; the loop step widens it to 80..BF for the
  // rest.
  for (int k = 0; k < continuation; ++k, low = 0x80, high = 0xBF) {
    if (i + length >= text.size()) return {length, false};
    const auto b = static_cast<unsigned char>(text[i + length]);
    // The offending byte is not counted, so it is read again as a start: E2 82 41 gives length 2,
    // invalid, and the 'A' survives.
    if (b < low || b > high) return {length, false};
    ++length;
  }
  return {length, true};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// "'x'" for a printable character, else the byte in hex.
std::string DescribeByte(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto b = static_cast<unsigned char>(c);
  if (b > 0x20 && b < 0x7F) return std::string("'") + c + "'";
  return std::string("byte 0x") + kHex[b >> 4] + kHex[b & 0xF];
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code unit written as four hex digits at text[at], or -1.
long Hex4(std::string_view text, std::size_t at) {
  // The first test must come before the subtraction, which would wrap around for a position past
  // the end.
  if (at > text.size() || text.size() - at < 4) return -1;
  long unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The -1 that Hex4 returns on failure lies in neither surrogate range, so its result can be tested
// here directly.
bool IsHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Splits the value into groups of six bits, lowest last: U+20AC becomes E2 82 AC. The callers pass
// no surrogates, having turned unpaired ones into U+FFFD.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

// Bytes that end a plain run inside a string.
constexpr auto kStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  // Non-ASCII bytes stop the run so that scanString checks each sequence with ReadUtf8.
  for (int c = 0x80; c < 0x100; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

}  // namespace

// ---- Reading ----

JsonReader::JsonReader(std::string_view text) : text_(text) {
  // Positions still count from the start of the text, so after a mark the first character is
  // reported at column 4.
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

bool JsonReader::fail(std::string_view what) {
  if (!failed()) {
    const std::string_view before = text_.substr(0, pos_);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    error_ = "parse error at line " + std::to_string(line) + ", column " + std::to_string(pos_ - lineStart + 1) +
             ": " + std::string(what);
  }
  return false;
}

void JsonReader::skipSpace() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

// Moves past white space but not into the value, so asking again gives the same answer and the
// readers below can rely on pos_ standing at the first character.
JsonReader::Kind JsonReader::Next() {
  if (failed()) return Kind::Invalid;
  if (!valuePending_) {
    fail("a value was asked for where none comes");
    return Kind::Invalid;
  }
  skipSpace();
  if (pos_ == text_.size()) {
    fail("unexpected end of input; expected a value");
    return Kind::Invalid;
  }
  switch (const char c = text_[pos_]) {
    case 'n': return Kind::Null;
    case 't': case 'f': return Kind::Boolean;
    case '"': return Kind::Text;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      // A lone '-' also counts as a number here; scanNumber reports the missing digit.
      if (c == '-' || IsDigit(c)) return Kind::Number;
      fail("unexpected " + DescribeByte(c) + "; expected a value");
      return Kind::Invalid;
  }
}

// Compares byte by byte so that the error points at the first wrong character. What follows the
// word is left to the next step: in "nullx" the x is refused there.
bool JsonReader::literal(std::string_view word) {
  for (const char c : word) {
    if (pos_ == text_.size()) return fail("unexpected end of input in a literal");
    if (text_[pos_] != c) return fail("unexpected " + DescribeByte(text_[pos_]) + " in a literal");
    ++pos_;
  }
  valuePending_ = false;
  return true;
}

void JsonReader::Null() {
  if (Next() != Kind::Null) {
    fail("expected null");
    return;
  }
  literal("null");
}

bool JsonReader::Boolean() {
  if (Next() != Kind::Boolean) return fail("expected true or false");
  const bool value = text_[pos_] == 't';
  // False stands for a written false and for an error alike; only failed() tells them apart.
  return literal(value ? "true" : "false") && value;
}

bool JsonReader::scanNumber() {
  auto digits = [&] {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    return pos_ > start;
  };
  auto expectDigit = [&] {
    if (pos_ == text_.size()) return fail("unexpected end of input in a number");
    if (!IsDigit(text_[pos_])) return fail("unexpected " + DescribeByte(text_[pos_]) + " in a number");
    return true;
  };
  if (text_[pos_] == '-') ++pos_;
  if (!expectDigit()) return false;
  // A leading zero ends the integer part, so "012" stops after the 0 and the next step refuses the
  // 1. The read is in range because expectDigit has just found a digit here.
  if (text_[pos_] == '0') ++pos_;
  else digits();
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!expectDigit()) return false;
    digits();
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!expectDigit()) return false;
    digits();
  }
  valuePending_ = false;
  return true;
}

// The result is a view into the reader's text and must not outlive it. No conversion happens here,
// so range and precision are the caller's concern.
std::string_view JsonReader::Number() {
  if (Next() != Kind::Number) {
    fail("expected a number");
    return {};
  }
  const std::size_t start = pos_;
  if (!scanNumber()) return {};
  return text_.substr(start, pos_ - start);
}

// Serves both string values and member names, so it leaves valuePending_ to the caller.
bool JsonReader::scanString(std::string* out) {
  ++pos_;  // the opening quote
  for (;;) {
    const std::size_t run = pos_;
    while (pos_ < text_.size() && !kStringStops[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (out) out->append(text_, run, pos_ - run);
    if (pos_ == text_.size()) return fail("unexpected end of input in a string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      const Utf8Sequence seq = ReadUtf8(text_, pos_);
      if (out) {
        if (seq.valid) out->append(text_, pos_, seq.length);
        else out->append(kReplacement);
      }
      pos_ += seq.length;
      continue;
    }
    // Quotes and non-ASCII bytes are dealt with above, so a stop other than a backslash is a
    // control character.
    if (c != '\\') return fail("unexpected " + DescribeByte(c) + " in a string; control characters must be escaped");
    if (++pos_ == text_.size()) return fail("unexpected end of input in a string");
    const char escape = text_[pos_];
    std::string_view simple;
    switch (escape) {
      case '"': simple = "\""; break;
      case '\\': simple = "\\"; break;
      case '/': simple = "/"; break;
      case 'b': simple = "\b"; break;
      case 'f': simple = "\f"; break;
      case 'n': simple = "\n"; break;
      case 'r': simple = "\r"; break;
      case 't': simple = "\t"; break;
      case 'u': break;
      default: return fail("invalid escape \\" + std::string(1, escape) + " in a string");
    }
    if (!simple.empty()) {
      if (out) out->append(simple);
      ++pos_;
      continue;
    }
    long unit = Hex4(text_, pos_ + 1);
    if (unit < 0) return fail("invalid \\u escape in a string; expected four hex digits");
    // Passes the 'u' and its four digits.
    pos_ += 5;
    unsigned long cp = static_cast<unsigned long>(unit);
    if (IsHighSurrogate(unit)) {
      // A pair makes one character; a half of a pair alone is a damaged text.
      const long low = text_.substr(pos_, 2) == "\\u" ? Hex4(text_, pos_ + 2) : -1;
      if (IsLowSurrogate(low)) {
        cp = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) + (static_cast<unsigned long>(low) - 0xDC00);
        pos_ += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (IsLowSurrogate(unit)) {
      cp = 0xFFFD;
    }
    if (out) AppendUtf8(*out, cp);
  }
}

std::string JsonReader::Text() {
  std::string text;
  if (Next() != Kind::Text) {
    fail("expected a string");
    return text;
  }
  // After an error the part decoded so far is still returned, so check failed() before using it.
  if (scanString(&text)) valuePending_ = false;
  return text;
}

void JsonReader::Enter() {
  const Kind kind = Next();
  if (kind != Kind::Array && kind != Kind::Object) {
    fail("expected an array or an object");
    return;
  }
  open_.push_back(kind == Kind::Object);
  ++pos_;
  first_ = true;
  // A member name, an element or the closing bracket must be looked for first, so no value may be
  // read until NextMember or NextElement says so.
  valuePending_ = false;
}

bool JsonReader::afterValue(char closer) {
  if (failed()) return false;
  // Catches a caller that asks for the next member or element without having taken or skipped the
  // current value.
  if (valuePending_ || open_.empty()) return fail("a container step was asked for outside one");
  skipSpace();
  if (pos_ == text_.size()) return fail(std::string("unexpected end of input; expected ',' or '") + closer + "'");
  const char c = text_[pos_];
  if (c == closer) {
    ++pos_;
    open_.pop_back();
    first_ = false;  // the closed container was a value of the one around it
    return false;
  }
  // A trailing comma gets no special case: in "[1,]" the comma is taken here and Next then refuses
  // the ']'.
  if (!first_) {
    if (c != ',') return fail("unexpected " + DescribeByte(c) + "; expected ',' or '" + closer + "'");
    ++pos_;
  }
  first_ = false;
  return true;
}

bool JsonReader::nextMember(std::string* name) {
  if (!afterValue('}')) return false;
  skipSpace();
  if (pos_ == text_.size()) return fail("unexpected end of input; expected a member name");
  if (text_[pos_] != '"') return fail("unexpected " + DescribeByte(text_[pos_]) + "; expected a member name");
  // scanString appends, so a string reused across members has to be emptied first.
  if (name) name->clear();
  if (!scanString(name)) return false;
  skipSpace();
  if (pos_ == text_.size()) return fail("unexpected end of input; expected ':'");
  if (text_[pos_] != ':') return fail("unexpected " + DescribeByte(text_[pos_]) + "; expected ':'");
  ++pos_;
  valuePending_ = true;
  return true;
}

bool JsonReader::NextMember(std::string& name) { return nextMember(&name); }

bool JsonReader::NextElement() {
  if (!afterValue(']')) return false;
  valuePending_ = true;
  return true;
}

// Expects the kind Next has just returned. Invalid falls through to the default, its error already
// recorded.
void JsonReader::skipScalar(Kind kind) {
  switch (kind) {
    case Kind::Null: literal("null"); break;
    case Kind::Boolean: literal(text_[pos_] == 't' ? "true" : "false"); break;
    case Kind::Number: scanNumber(); break;
    case Kind::Text:
      if (scanString(nullptr)) valuePending_ = false;
      break;
    default: break;
  }
}

void JsonReader::Skip() {
  const Kind kind = Next();
  if (kind != Kind::Array && kind != Kind::Object) return skipScalar(kind);
  // Remembers how many containers were open before, so the loop ends when this value's own bracket
  // closes: skipping [1] inside [[1],2] goes from depth 1 to 2 and back, leaving ",2" unread.
  const std::size_t depth = open_.size();
  Enter();
  while (!failed() && open_.size() > depth) {
    const bool more = open_.back() ? nextMember(nullptr) : NextElement();
    // A container closed or an error occurred; the loop condition tells which.
    if (!more) continue;
    const Kind inner = Next();
    if (inner == Kind::Array || inner == Kind::Object) Enter();
    else skipScalar(inner);
  }
}

void JsonReader::Finish() {
  if (failed()) return;
  if (valuePending_ || !open_.empty()) {
    fail("the value is not complete");
    return;
  }
  skipSpace();
  if (pos_ != text_.size()) fail("unexpected " + DescribeByte(text_[pos_]) + " after the value");
}

void JsonReader::SkipRest() {
  if (valuePending_) Skip();
  while (!failed() && !open_.empty()) {
    // When a container closes nothing is skipped, and the next round goes on with the one around
    // it.
    if (open_.back() ? nextMember(nullptr) : NextElement()) Skip();
  }
  Finish();
}

// ---- Writing ----

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  std::size_t i = 0;
  // Copies the pending run up to i in one go; plain must then be moved past whatever was written
  // in its place.
  auto flush = [&] { out.append(text, plain, i - plain); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (NeedsEscape(c)) {
        flush();
        AppendEscape(out, c);
        plain = i + 1;
      }
      ++i;
      continue;
    }
    const Utf8Sequence seq = ReadUtf8(text, i);
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. Validity and length are tested first, so the
    // two bytes after i are known to exist.
    const bool separator = seq.valid && seq.length == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
                           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
    if (!seq.valid || separator) {
      flush();
      out += !seq.valid ? "\\ufffd" : text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      plain = i + seq.length;
    }
    i += seq.length;
  }
  flush();
  out += '"';
}

}  // namespace stillwend
