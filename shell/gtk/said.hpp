#pragma once
// A line for the user on standard error, stamped with the local time as the
// program's other lines there are.
#include <string_view>

namespace stillwend::shell::gtk {

void Say(std::string_view text);

}  // namespace stillwend::shell::gtk
