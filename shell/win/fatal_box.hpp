#pragma once
// The program has no console: a fatal end is also shown in a message box,
// or the user would only see the program gone.
#include <string_view>

namespace stillwend::shell::win {

void ShowFatalBox(std::string_view line);

}  // namespace stillwend::shell::win
