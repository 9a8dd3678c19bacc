#pragma once
// JSON text as the settings reader needs it: every member kept in written
// order, repeats included, so the record reader can let the later one win and
// match member names ignoring letter case; and the string form the writer emits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/error.hpp"

namespace stillwend {

struct JsonMember;

struct JsonNode {
  // Integer holds any whole number that fits in 64 signed bits; every other
  // number (a fraction, an exponent, a larger magnitude) is a Number, kept as text.
  enum class Kind { Null, Boolean, Integer, Number, Text, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string text;  // a Text's value, or a Number as written
  std::vector<JsonNode> elements;
  std::vector<JsonMember> members;
};

struct JsonMember {
  std::string name;
  JsonNode value;
};

// Parses one JSON value. Invalid UTF-8 is first replaced by U+FFFD; nesting is
// limited so that hostile input cannot exhaust the stack.
Result<JsonNode> ParseJson(std::string_view text);

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

// Appends text as a quoted JSON string: "<", ">", "&", U+2028 and U+2029 as
// \u escapes, control characters escaped, other characters as they are.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace stillwend
