// A program ended by TerminateProcess at any moment while it saves leaves a
// settings file that opens and holds every change whose save had returned:
// a child process, this test program started again in a child role, saves in
// a loop and is terminated at random moments.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "crash_safety.hpp"
#include "store_test_support.hpp"
#include "win/child_role.hpp"

namespace stillwend {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr UINT kTerminated = 9;

// The shared progress lives in a named mapping of the page file; the child's
// argument names the mapping and the "appData" folder.
std::string MappingName() { return "Local\\stillwend-save-progress-" + std::to_string(GetCurrentProcessId()); }

int SaveUntilTerminated(const std::string& argument) {
  const auto bar = argument.find('|');
  const std::string mappingName = argument.substr(0, bar);
  const std::filesystem::path appData(std::u8string(argument.begin() + bar + 1, argument.end()));
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mappingName.c_str());
  if (!mapping) return 4;
  auto* progress = static_cast<Progress*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Progress)));
  if (!progress) return 4;
  return SaveUntilKilled([appData](std::string_view name) { return ResolveFolderIn(appData, name); }, *progress);
}

const bool registered = RegisterChildRole("save-until-terminated", SaveUntilTerminated);

class ChildProcess {
 public:
  ChildProcess(const std::string& role, const std::string& argument) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --child-role=" + Wide(role) + L" \"" + Wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
      CloseHandle(info_.hThread);
    }
  }
  ~ChildProcess() {
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, kTerminated);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hProcess);
  }
  bool Started() const { return info_.hProcess != nullptr; }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // Terminates it and returns its exit status.
  DWORD Terminate() {
    TerminateProcess(info_.hProcess, kTerminated);
    WaitForSingleObject(info_.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(info_.hProcess, &status);
    return status;
  }

 private:
  static std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
  }

  PROCESS_INFORMATION info_{};
};

TEST(StoreCrashSafety, TerminatingTheProgramDuringSavesNeverLosesASavedChange) {
  // Each start of a process costs wine a good part of a second: fewer
  // terminations than Linux's kills, each one landing among the saves.
  constexpr int kTerminations = 40;
  ASSERT_TRUE(registered);
  TempDir dir;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Progress), MappingName().c_str());
  ASSERT_NE(mapping, nullptr);
  auto* progress = new (MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Progress))) Progress;
  // A save cut short by an earlier crash.
  WriteFile(dir.SettingsPath().string() + ".tmp", R"({"item_states":{"bli)");
  const auto appData = dir.path().u8string();
  const std::string argument = MappingName() + "|" + std::string(appData.begin(), appData.end());

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
  Seen last;
  int leftovers = 0;
  for (int kill = 0; kill < kTerminations; ++kill) {
    progress->started = progress->finished = 0;
    leftovers += std::filesystem::exists(dir.SettingsPath().string() + ".tmp");
    ChildProcess child("save-until-terminated", argument);
    ASSERT_TRUE(child.Started()) << "CreateProcess failed with " << GetLastError();
    // The child's start takes far longer than a save: wait for its first one.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (progress->started == 0 && child.Running() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    const DWORD status = child.Terminate();
    ASSERT_EQ(status, kTerminated) << "termination " << kill << ": the child ended by itself";

    Result<std::unique_ptr<Store>> reopened = Store::Open(dir.Folders());
    ASSERT_TRUE(reopened.ok()) << "termination " << kill << ": " << reopened.error().message;
    const Seen seen = SeenIn((*reopened)->Snapshot());
    const std::uint64_t finished = progress->finished, started = progress->started;
    ASSERT_TRUE(seen == After(last, finished) || seen == After(last, started))
        << "termination " << kill << ": the file holds " << seen << " after " << finished << " saved changes of "
        << started << " begun, starting from " << last;
    last = seen;
  }
  std::cout << kTerminations << " terminations; " << last.plank << " completions saved; " << leftovers
            << " starts found a temporary file left over\n";
  UnmapViewOfFile(progress);
  CloseHandle(mapping);
}

}  // namespace
}  // namespace stillwend
