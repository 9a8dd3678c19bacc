/*
 * Decodes a page's JSON call into a typed PageCall, or into an error, without running it.
 * DecodePageCall finds the method in kSignatures, and the parameter kind in that row selects the
 * reader for its argument. The readers write straight into the call and return a Status that tests
 * true when it holds an error. A refused call is dropped whole, so fields filled before the error
 * do not reach the caller.
 */
#include "src/page_call.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace stillwend {
namespace {

using Method = PageCall::Method;

enum class Parameter { None, Text, WholeNumber, Boolean, NewItem };

struct Signature {
  std::string_view name;
  Method method;
  Parameter parameter;
};

// A method without a row here is refused as unknown. Keep the size equal to the number of rows: a
// spare slot would have an empty name and match an empty method name.
constexpr std::array<Signature, 12> kSignatures{{
    {"State", Method::State, Parameter::None},
    {"ToggleItem", Method::ToggleItem, Parameter::Text},
    {"AddCustomItem", Method::AddCustomItem, Parameter::NewItem},
    {"DeleteItem", Method::DeleteItem, Parameter::Text},
    {"SetIntervalMinutes", Method::SetIntervalMinutes, Parameter::WholeNumber},
    {"SetLanguage", Method::SetLanguage, Parameter::Text},
    {"Start", Method::Start, Parameter::None},
    {"Stop", Method::Stop, Parameter::None},
    {"Dismiss", Method::Dismiss, Parameter::Text},
    {"Quit", Method::Quit, Parameter::None},
    {"SetAwayMinutes", Method::SetAwayMinutes, Parameter::WholeNumber},
    {"SetHoldWhenBusy", Method::SetHoldWhenBusy, Parameter::Boolean},
}};

class Refusal {
 public:
  explicit Refusal(std::string_view method) : method_(method) {}
  Error operator()(const std::string& why) const {
    return Error{std::string(kServiceName) + "." + std::string(method_) + ": argument 1 " + why};
  }

 private:
  // A view, not a copy: the name must outlive this object, as the names in kSignatures do.
  std::string_view method_;
};

std::string TooLong() { return "is longer than " + std::to_string(kMaxTextArgument) + " bytes"; }

Status ReadText(const nlohmann::json& arg, std::string& out, const Refusal& refuse, const std::string& what) {
  if (!arg.is_string()) return refuse(what + "must be a text");
  const auto& text = arg.get_ref<const nlohmann::json::string_t&>();
  // Counts bytes, not characters, and runs before the copy; exactly 65536 bytes still pass.
  if (text.size() > kMaxTextArgument) return refuse(what + TooLong());
  out = text;
  return Ok();
}

Status ReadWholeNumber(const nlohmann::json& arg, std::int64_t& out, const Refusal& refuse) {
  // Tested first because is_number_integer is also true for unsigned values, and
  // 9223372036854775808 would turn negative in the signed conversion below.
  if (arg.is_number_unsigned()) {
    const auto value = arg.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return refuse("is too large");
    out = static_cast<std::int64_t>(value);
    return Ok();
  }
  // Goes by the JSON type, not the value, so 5.0 is refused as well.
  if (!arg.is_number_integer()) return refuse("must be a whole number");
  out = arg.get<std::int64_t>();
  return Ok();
}

Status ReadNewItem(const nlohmann::json& arg, NewItem& out, const Refusal& refuse) {
  if (!arg.is_object()) return refuse("must be an object");
  const std::array<std::pair<const char*, std::string*>, 4> members{{
      {"title", &out.title},
      {"subtitle", &out.subtitle},
      {"backgroundColor", &out.backgroundColor},
      {"fontColor", &out.fontColor},
  }};
  for (const auto& [name, field] : members) {
    const auto found = arg.find(name);
    // An absent or null member keeps its default, and members with other names are ignored.
    if (found == arg.end() || found->is_null()) continue;
    if (Status refused = ReadText(*found, *field, refuse, std::string("member \"") + name + "\" ")) return refused;
  }
  return Ok();
}

}  // namespace

Result<PageCall> DecodePageCall(std::string_view method, const nlohmann::json& args) {
  const std::string qualified = std::string(kServiceName) + "." + std::string(method);
  const auto found =
      std::find_if(kSignatures.begin(), kSignatures.end(), [&](const Signature& s) { return s.name == method; });
  if (found == kSignatures.end()) return Error{"unknown method: " + qualified};
  if (!args.is_array()) return Error{qualified + ": arguments must be a JSON array"};
  const std::size_t arity = found->parameter == Parameter::None ? 0 : 1;
  // A null still counts as an argument here: State called with [null] is refused, while ToggleItem
  // with [null] gets an empty text.
  if (args.size() > arity) {
    return Error{qualified + " takes " + (arity == 0 ? std::string("no arguments") : "1 argument") + ", not " +
                 std::to_string(args.size())};
  }

  PageCall call;
  call.method = found->method;
  if (args.empty() || args[0].is_null()) return call;
  const Refusal refuse(found->name);
  Status refused;
  switch (found->parameter) {
    // Not reached, since such a method has passed the count check with an empty array and returned
    // above.
    case Parameter::None: break;
    case Parameter::Text: refused = ReadText(args[0], call.text, refuse, ""); break;
    case Parameter::WholeNumber: refused = ReadWholeNumber(args[0], call.number, refuse); break;
    case Parameter::Boolean:
      if (args[0].is_boolean()) call.flag = args[0].get<bool>();
      else refused = refuse("must be a boolean");
      break;
    case Parameter::NewItem: refused = ReadNewItem(args[0], call.item, refuse); break;
  }
  if (refused) return *refused;
  return call;
}

}  // namespace stillwend
