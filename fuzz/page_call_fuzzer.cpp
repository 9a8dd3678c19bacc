// A page call as the shell receives it: the method's name on the first line,
// the JSON text of its arguments after it. The shell reads the text; the
// service's decoding then takes the call or refuses it with an error text.
// A call taken is read back the same from the arguments it stands for, and
// what it puts into a store is saved in a text that opens to the same store.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/page_call.hpp"
#include "src/store/settings_file.hpp"
#include "src/store/store.hpp"

namespace {

using stillwend::PageCall;
using stillwend::Result;
using stillwend::Status;
using stillwend::Store;
using Method = PageCall::Method;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

nlohmann::json ArgumentsOf(const PageCall& call) {
  switch (call.method) {
    case Method::ToggleItem:
    case Method::DeleteItem:
    case Method::SetLanguage:
    case Method::Dismiss: return nlohmann::json::array({call.text});
    case Method::SetIntervalMinutes:
    case Method::SetAwayMinutes: return nlohmann::json::array({call.number});
    case Method::SetHoldWhenBusy: return nlohmann::json::array({call.flag});
    case Method::AddCustomItem:
      return nlohmann::json::array({{{"title", call.item.title},
                                     {"subtitle", call.item.subtitle},
                                     {"backgroundColor", call.item.backgroundColor},
                                     {"fontColor", call.item.fontColor}}});
    default: return nlohmann::json::array();
  }
}

bool Same(const PageCall& a, const PageCall& b) {
  return a.method == b.method && a.text == b.text && a.number == b.number && a.flag == b.flag &&
         a.item.title == b.item.title &&
         a.item.subtitle == b.item.subtitle && a.item.backgroundColor == b.item.backgroundColor &&
         a.item.fontColor == b.item.fontColor;
}

// A settings path whose folder does not exist: saves fail at once, and the
// change stays in memory.
const std::filesystem::path& Unsaved() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "stillwend-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fault("cannot make a folder for the run");
    std::filesystem::remove(pattern);
    return std::filesystem::path(pattern) / "settings.json";
  }();
  return path;
}

// Read once: every opening reads the same catalogue.
const std::vector<stillwend::NotifyItem>& BuiltIns() {
  static const std::vector<stillwend::NotifyItem> items = [] {
    Result<std::vector<stillwend::NotifyItem>> read = stillwend::ReadCatalogue(kCatalogueJson);
    if (!read) Fault("the built-in catalogue does not read: " + read.error().message);
    return std::move(*read);
  }();
  return items;
}

// The store's side of the methods that change it.
Status Apply(Store& store, const PageCall& call) {
  switch (call.method) {
    case Method::ToggleItem: return store.ToggleItem(call.text);
    case Method::AddCustomItem: return store.AddCustomItem(call.item);
    case Method::DeleteItem: return store.DeleteItem(call.text);
    case Method::SetIntervalMinutes: return store.SetIntervalMinutes(call.number);
    case Method::SetLanguage: return store.SetLanguage(call.text);
    case Method::SetAwayMinutes: return store.SetAwayMinutes(call.number);
    case Method::SetHoldWhenBusy: return store.SetHoldWhenBusy(call.flag);
    case Method::Dismiss: return store.RecordCompletion(call.text, "2024-06-01");
    default: return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view method = input.substr(0, newline);
  const std::string_view argsText = newline == std::string_view::npos ? std::string_view("[]") : input.substr(newline + 1);

  const nlohmann::json args = nlohmann::json::parse(argsText, nullptr, false);
  if (args.is_discarded()) return 0;  // the shell refuses text that is not JSON itself
  Result<PageCall> call = stillwend::DecodePageCall(method, args);
  if (!call) {
    if (call.error().message.empty()) Fault("a refusal without a text");
    return 0;
  }
  Result<PageCall> again = stillwend::DecodePageCall(method, ArgumentsOf(*call));
  if (!again || !Same(*call, *again)) Fault("a call does not read back from its own arguments");

  Result<std::unique_ptr<Store>> store = Store::FromText(Unsaved(), "", BuiltIns());
  if (!store) Fault("the empty store does not open: " + store.error().message);
  Apply(**store, *call);
  const std::string saved = (*store)->SettingsText();
  Result<std::unique_ptr<Store>> reopened = Store::FromText(Unsaved(), saved, BuiltIns());
  if (!reopened) Fault("what a call stored does not open again: " + reopened.error().message + "\n" + saved);
  if ((*reopened)->SettingsText() != saved) Fault("what a call stored does not save the same way twice");
  return 0;
}
