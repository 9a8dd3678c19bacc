#pragma once
// The short lower-case texts of the system's errors, as the program words
// them on every system: a Windows error code gets the text that the same
// failure has on Linux ("no such file or directory"), not the system's
// sentence. Included only by the Windows side of the platform layer.
#include <string>

namespace stillwend {

// `code` is a Windows error code, as GetLastError returns it.
std::string ErrorText(unsigned long code);

}  // namespace stillwend
