#pragma once
// A page's call of the service, read and checked before anything runs. The
// arguments come from a page as JSON, so nothing about them is taken on trust:
// each has the type of its parameter, there are no more than the method takes,
// and texts have a bounded length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "src/store/store.hpp"

namespace stillwend {

inline constexpr std::string_view kServiceName = "Stillwend";

// Far beyond anything typed into the form, far below what would make every
// later snapshot and save drag.
inline constexpr std::size_t kMaxTextArgument = 64 * 1024;

struct PageCall {
  enum class Method {
    State, ToggleItem, AddCustomItem, DeleteItem, SetIntervalMinutes, SetLanguage, Start, Stop, Dismiss, Quit,
    SetAwayMinutes, SetHoldWhenBusy
  };
  Method method = Method::State;
  std::string text;           // the key, language or action of the methods that take a text
  std::int64_t number = 0;    // SetIntervalMinutes, SetAwayMinutes
  bool flag = false;          // SetHoldWhenBusy
  NewItem item;               // AddCustomItem
};

// The method by its name, and its arguments (a JSON array). A missing
// argument, or null, reads as the empty value of its type; anything else must
// already have that type. Errors name the call: "Stillwend.ToggleItem:
// argument 1 must be a text".
Result<PageCall> DecodePageCall(std::string_view method, const nlohmann::json& args);

}  // namespace stillwend
