#pragma once
// JSON text as the settings reader needs it: a reader that walks the text
// value by value, so the record reader can take members in written order (the
// later of two repeats wins, names match ignoring letter case) and pass over
// what it does not know without building it; and the string form the writer
// emits.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stillwend {

// Walks one JSON value (RFC 8259) from the front of a text. Strings are read
// leniently: invalid UTF-8 and unpaired surrogate escapes become U+FFFD, as
// hand-edited files may hold them. Anything that is not JSON is a syntax
// error, which sticks: every later step then does nothing, and error() says
// where it was. Skipping keeps its own stack of open brackets on the heap,
// so no nesting depth can exhaust the call stack.
class JsonReader {
 public:
  enum class Kind { Null, Boolean, Number, Text, Array, Object, Invalid };

  // A UTF-8 byte order mark before the value is passed over.
  explicit JsonReader(std::string_view text);

  // The kind of the value that comes next, without taking it; Invalid once a
  // syntax error has been met.
  Kind Next();

  // Each takes the next value, which must be of its kind.
  void Null();
  bool Boolean();
  std::string_view Number();  // as written
  std::string Text();
  // Takes the opening bracket of an array or object.
  void Enter();
  // Inside an object: true with the next member's name, ready for its value;
  // false once the object has closed (or on a syntax error).
  bool NextMember(std::string& name);
  // Inside an array: true when an element comes next; false once it has closed.
  bool NextElement();
  // Takes the next value whole, whatever it holds.
  void Skip();

  // After the outermost value: only white space may follow.
  void Finish();
  // Reads the rest of the text from wherever the reader stands, checking its
  // syntax only: a read that stops early still reports broken text after it.
  void SkipRest();

  bool failed() const { return !error_.empty(); }
  // "parse error at line 3, column 14: ..." or empty.
  const std::string& error() const { return error_; }

 private:
  void skipSpace();
  bool fail(std::string_view what);
  bool literal(std::string_view word);
  bool scanString(std::string* out);  // out null: checked and passed over
  bool scanNumber();
  bool nextMember(std::string* name);
  void skipScalar(Kind kind);
  // After a value: a comma, or the innermost bracket closing (which takes it).
  // False when the innermost container has closed.
  bool afterValue(char closer);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<bool> open_;  // the open containers, innermost last: true for an object
  bool valuePending_ = true;  // a value comes next (else a comma, a closer or the end)
  bool first_ = false;        // the innermost container has had no member or element yet
  std::string error_;
};

// Appends text as a quoted JSON string: "<", ">", "&", U+2028 and U+2029 as
// \u escapes, control characters escaped, other characters as they are.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace stillwend
