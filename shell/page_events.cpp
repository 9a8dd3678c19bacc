#include "shell/page_events.hpp"

#include <nlohmann/json.hpp>

namespace stillwend::shell {

namespace {

// JSON text is a valid script expression except for two line terminators
// that older engines refuse inside strings.
std::string AsScriptExpression(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::string EventScript(std::string_view event, const std::string& payloadJson) {
  return "window.__stillwendEmit&&window.__stillwendEmit(" + nlohmann::json(event).dump() + "," +
         AsScriptExpression(payloadJson) + ");";
}

}  // namespace stillwend::shell
