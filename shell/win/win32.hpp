#pragma once
// <windows.h> for the Windows shell alone, with its macros that would rename
// the program's own functions (CreateWindow) taken back.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef CreateWindow

#include <string>
#include <string_view>

namespace stillwend::shell::win {

// UTF-8 in the program, UTF-16 at every Windows call.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace stillwend::shell::win
