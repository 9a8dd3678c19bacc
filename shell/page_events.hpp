#pragma once
// How a backend hands an event to the page runtime (page_runtime.js) by
// running a script in the page, the same on every system: each backend's
// transport defines `__stillwendEmit` for its own pages only. Handed over
// with a page (run in each new document before the page's own scripts),
// these scripts give the page the latest events before it asks for anything.
#include <string>
#include <string_view>

namespace stillwend::shell {

std::string EventScript(std::string_view event, const std::string& payloadJson);

}  // namespace stillwend::shell
