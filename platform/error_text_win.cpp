/*
 * Sorts Windows error codes into groups with one fixed text each, through a single switch that
 * keeps no state. The system is not asked for its own message, so the wording does not vary with
 * the display language.
 */
#include "platform/error_text_win.hpp"

#include <windows.h>

namespace stillwend {

std::string ErrorText(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return "no such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return "device or resource busy";
    case ERROR_WRITE_PROTECT:
      return "read-only file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on device";
    // Besides coming from the system, this code is chosen by Refined in files_win.cpp when a
    // parent in the path turns out to be a file.
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "file exists";
    case ERROR_FILENAME_EXCED_RANGE:
      return "file name too long";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return "invalid file name";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "cannot allocate memory";
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return "input/output error";
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
      return "network is unreachable";
    default:
      // Keeps the number so that an unlisted code can still be looked up: 87 gives "system error
      // 87".
      return "system error " + std::to_string(code);
  }
}

}  // namespace stillwend
