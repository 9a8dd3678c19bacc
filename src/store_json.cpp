/*
 * Parses JSON text into a tree of JsonNode values and writes strings in quoted JSON form.
 * ParseJson first replaces ill-formed UTF-8, then runs nlohmann's SAX parser, which reports
 * values, names and brackets in written order to a TreeBuilder. The builder hangs each value under
 * the innermost open container, and a callback returning false ends the parse with the builder's
 * message as the error.
 */
#include "src/store_json.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace stillwend {
namespace {

// Deep enough for any settings file, shallow enough that freeing the tree
// recursively cannot overflow the stack.
constexpr std::size_t kMaxDepth = 10000;

// An invalid result still has a length of at least 1, which keeps the loops below moving.
struct Utf8Sequence {
  std::size_t length;  // bytes of the character, or of the maximal ill-formed subpart
  bool valid;
};

// Reads the character starting at text[i] by the well-formed byte ranges of
// the Unicode standard (no overlong forms, surrogates or values past U+10FFFF).
Utf8Sequence ReadUtf8(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {1, true};
  int continuation = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    // The first continuation byte has a tighter range after E0, ED, F0 and F4, which shuts out
    // overlong forms, surrogates and values past U+10FFFF.
    continuation = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2, high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  for (int k = 0; k < continuation; ++k, low = 0x80, high = 0xBF) {
    if (i + length >= text.size()) return {length, false};
    const auto b = static_cast<unsigned char>(text[i + length]);
    // Leaves the unexpected byte uncounted, so it is examined again as the start of the next
    // character.
    if (b < low || b > high) return {length, false};
    ++length;
  }
  return {length, true};
}

// Returns text.size() when the whole text is well formed.
std::size_t FirstInvalidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence seq = ReadUtf8(text, i);
    if (!seq.valid) return i;
    i += seq.length;
  }
  return text.size();
}

std::string WithoutLibraryPrefix(std::string message) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; the rest says what
  // went wrong and where.
  if (!message.empty() && message.front() == '[') {
    if (const auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

// Receives the parser's callbacks for a single parse; nothing resets it for a second one.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return Place(JsonNode::Kind::Null) != nullptr; }
  bool boolean(bool value) {
    Place(JsonNode::Kind::Boolean)->boolean = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    Place(JsonNode::Kind::Integer)->integer = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    // Values up to 9223372036854775807 fit the signed field. From 9223372036854775808 on, the
    // digits are kept as text instead of wrapping to a negative number.
    if (value <= static_cast<json::number_unsigned_t>(INT64_MAX)) {
      Place(JsonNode::Kind::Integer)->integer = static_cast<std::int64_t>(value);
    } else {
      Place(JsonNode::Kind::Number)->text = std::to_string(value);
    }
    return true;
  }
  // Keeps the written form and ignores the converted double, so no digits are lost to rounding.
  // Integers too large for 64 bits arrive here too.
  bool number_float(json::number_float_t, const json::string_t& written) {
    Place(JsonNode::Kind::Number)->text = written;
    return true;
  }
  bool string(json::string_t& value) {
    Place(JsonNode::Kind::Text)->text = std::move(value);
    return true;
  }
  bool binary(json::binary_t&) { return false; }  // the text parser never reports binary values
  bool start_object(std::size_t) { return Open(JsonNode::Kind::Object); }
  // The name waits in name_ until the value after it is placed.
  bool key(json::string_t& name) {
    name_ = std::move(name);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return Open(JsonNode::Kind::Array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = WithoutLibraryPrefix(ex.what());
    return false;
  }

  JsonNode& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Where the next value goes. Only the innermost open container grows, so the
  // pointers kept in open_ stay valid.
  JsonNode* Place(JsonNode::Kind kind) {
    // With nothing open, the value is the outermost one and goes into the root.
    JsonNode* node = &root_;
    if (!open_.empty()) {
      JsonNode& parent = *open_.back();
      if (parent.kind == JsonNode::Kind::Array) {
        node = &parent.elements.emplace_back();
      } else {
        // Every member is appended, so repeated names stay as separate entries in written order.
        node = &parent.members.emplace_back(JsonMember{std::move(name_), {}}).value;
      }
    }
    node->kind = kind;
    return node;
  }

  bool Open(JsonNode::Kind kind) {
    // Tested before the node is placed: 10000 containers may be open at once and the next one ends
    // the parse.
    if (open_.size() >= kMaxDepth) {
      error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    open_.push_back(Place(kind));
    return true;
  }

  JsonNode root_;
  std::vector<JsonNode*> open_;
  std::string name_;
  std::string error_;
};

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

}  // namespace

// Copies the well-formed start in one piece and returns at once if that is the whole text.
std::string ReplaceInvalidUtf8(std::string_view text) {
  std::size_t i = FirstInvalidUtf8(text);
  std::string out(text.substr(0, i));
  if (i == text.size()) return out;
  // Only a first guess: U+FFFD takes three bytes and may stand for a single bad one, so "a", FF,
  // "b" grows from 3 bytes to 5 and the string may still have to grow.
  out.reserve(text.size() + 16);
  while (i < text.size()) {
    const Utf8Sequence seq = ReadUtf8(text, i);
    if (seq.valid) {
      out.append(text, i, seq.length);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += seq.length;
  }
  return out;
}

Result<JsonNode> ParseJson(std::string_view text) {
  // The parser rejects ill-formed UTF-8, so it has to be replaced before parsing.
  const std::string clean = ReplaceInvalidUtf8(text);
  TreeBuilder builder;
  // Text after the outermost value is an error as well, since sax_parse is strict by default.
  if (!nlohmann::json::sax_parse(clean, &builder)) return Error{builder.error()};
  // Moves the tree out rather than copying it; the builder is not used again.
  return std::move(builder.root());
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  std::size_t i = 0;
  // Appends the untouched run before i, so text without special characters is copied in a single
  // step.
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
    const bool separator = seq.valid && seq.length == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
                           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
    if (!seq.valid || separator) {
      flush();
      // Ill-formed bytes are written as the escape for U+FFFD, one for each sequence ReadUtf8
      // reports, so the output stays valid JSON whatever bytes come in.
      out += !seq.valid ? "\\ufffd" : text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      plain = i + seq.length;
    }
    i += seq.length;
  }
  flush();
  out += '"';
}

}  // namespace stillwend
