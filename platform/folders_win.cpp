#include "platform/folders.hpp"

#include <windows.h>

#include <string>

namespace stillwend {

Result<std::filesystem::path> AppDataFromEnvironment() {
  // Read wide: a user name with letters outside the ANSI code page must
  // survive, which the narrow environment does not guarantee.
  const wchar_t* name = L"AppData";
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length > 0 && length < size) {
      value.resize(length);
      return std::filesystem::path(value);
    }
  }
  return Error{"AppData is not set"};
}

}  // namespace stillwend
