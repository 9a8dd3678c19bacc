// The unit tests' entry point on Windows. A crash must fail the run whatever
// the system does with it: under wine an unhandled exception ends the process
// with a status that varies from run to run (0 among them), and with a
// display it opens a dialog that waits for a click. Every crash and abort
// therefore ends the process here, at once, with one fixed status.
#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "win/child_role.hpp"

namespace {

// The status of a crashed or aborted test run; test scripts compare it.
constexpr UINT kCrashStatus = 70;

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "\ncrashed: exception 0x%08lx at %p\n", exception->ExceptionRecord->ExceptionCode,
               exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kCrashStatus);
  return EXCEPTION_EXECUTE_HANDLER;
}

void EndOnAbort(int) {
  std::fputs("\naborted\n", stderr);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kCrashStatus);
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  std::signal(SIGABRT, EndOnAbort);
  if (const auto status = stillwend::testing_support::RunChildRole(argc, argv)) return *status;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
