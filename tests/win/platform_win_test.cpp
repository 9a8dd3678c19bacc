// The Windows side of the platform layer: the folders from %AppData%, files
// under names outside the ANSI code page, saves that readers do not block,
// the texts of errors, and local time in the Windows time zone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/local_time.hpp"
#include "store_test_support.hpp"
#include "win/child_role.hpp"

namespace stillwend {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// A name with letters from outside every ANSI code page at once.
const fs::path kWideName(u8"Stillwend 远眺 Ωmega ü");

// Sets %AppData% for one scope.
class AppDataVariable {
 public:
  explicit AppDataVariable(const wchar_t* value) {
    wchar_t old[32768];
    if (const DWORD length = GetEnvironmentVariableW(L"AppData", old, 32768)) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(L"AppData", value);
  }
  ~AppDataVariable() { SetEnvironmentVariableW(L"AppData", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> old_;
};

TEST(WindowsFolders, ResolveInsideAppDataAndCreateTheProgramsFolders) {
  TempDir dir;
  const fs::path appData = dir.path() / kWideName;
  fs::create_directories(appData);
  AppDataVariable variable(appData.c_str());
  const Result<fs::path> resolved = ResolveFolder("appData");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(*resolved, appData);
  const Result<fs::path> logs = ResolveFolder("logs");
  ASSERT_TRUE(logs.ok()) << logs.error().message;
  EXPECT_EQ(*logs, appData / "Stillwend" / "logs");
  EXPECT_TRUE(fs::is_directory(appData / "Stillwend" / "logs"));
}

TEST(WindowsFolders, AnEmptyOrMissingAppDataIsAnError) {
  for (const wchar_t* value : {L"", static_cast<const wchar_t*>(nullptr)}) {
    AppDataVariable variable(value);
    for (const char* name : {"appData", "userData", "logs"}) {
      const Result<fs::path> resolved = ResolveFolder(name);
      ASSERT_FALSE(resolved.ok()) << name;
      EXPECT_EQ(resolved.error().message, "AppData is not set");
    }
  }
}

TEST(WindowsFiles, SaveReadAndAppendBytesAsTheyAreUnderAWideName) {
  TempDir dir;
  const fs::path folder = dir.path() / kWideName;
  fs::create_directories(folder);
  const fs::path file = folder / u8"设置.json";
  const std::string bytes("line\nwindows line\r\nzero \0 byte\x1a end", 36);
  ASSERT_FALSE(ReplaceFileDurably(file, bytes));
  ASSERT_FALSE(ReplaceFileDurably(file, bytes + "!"));
  const auto read = ReadFileIfPresent(file, 1 << 20);
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, bytes + "!");
  EXPECT_FALSE(fs::exists(file.native() + L".tmp"));

  const fs::path log = folder / u8"日志.log";
  ASSERT_FALSE(AppendToFile(log, "one\n"));
  ASSERT_FALSE(AppendToFile(log, "two\n"));
  EXPECT_EQ(ReadFile(log), "one\ntwo\n");
}

TEST(WindowsFiles, AReaderHoldingTheFileBlocksNeitherASaveNorAnAppend) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  ASSERT_FALSE(ReplaceFileDurably(file, "old"));
  // As a reader that lets others delete the file holds it: an editor, an
  // indexer, a backup tool.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReplaceFileDurably(file, "new"));
  char buffer[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "old");  // the reader keeps the file it opened
  CloseHandle(reader);
  EXPECT_EQ(ReadFile(file), "new");

  const fs::path log = dir.path() / "popup.log";
  ASSERT_FALSE(AppendToFile(log, "one\n"));
  HANDLE logReader = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(logReader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(AppendToFile(log, "two\n"));
  CloseHandle(logReader);
  EXPECT_EQ(ReadFile(log), "one\ntwo\n");
}

TEST(WindowsFiles, ErrorsReadAsTheyDoOnLinux) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing" / "settings.json";
  const auto absent = ReadFileIfPresent(missing, 1 << 20);
  ASSERT_TRUE(absent.ok()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  const Status save = ReplaceFileDurably(missing, "x");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->message, "open " + missing.string() + ".tmp: no such file or directory");

  const auto folder = ReadFileIfPresent(dir.path(), 1 << 20);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "read " + dir.path().string() + ": not a regular file");

  const fs::path big = dir.path() / "big";
  std::ofstream(big, std::ios::binary) << std::string(3 << 20, 'x');
  const auto tooLarge = ReadFileIfPresent(big, 2 << 20);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().message, "read " + big.string() + ": larger than 2 MiB");
}

// Local time is read in a child process started with TZ set: wine takes the
// Windows time zone from it, Windows itself ignores it.
int PrintLocalTime(const std::string& argument) {
  const auto bar = argument.find('|');
  const std::chrono::system_clock::time_point instant{std::chrono::seconds(std::stoll(argument.substr(0, bar)))};
  const LocalTime t = ToLocalTime(instant);
  FILE* out = std::fopen(argument.substr(bar + 1).c_str(), "wb");
  if (!out) return 4;
  std::fprintf(out, "%04d-%02d-%02d %02d:%02d:%02d %d", t.year, t.month, t.day, t.hour, t.minute, t.second,
               t.utcOffsetSeconds);
  std::fclose(out);
  return 0;
}

const bool registered = testing_support::RegisterChildRole("print-local-time", PrintLocalTime);

std::string LocalTimeIn(const char* zone, std::int64_t unixSeconds, const fs::path& out) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --child-role=print-local-time \"" +
                         std::to_wstring(unixSeconds) + L"|" + out.wstring() + L"\"";
  std::vector<wchar_t> environment;
  for (const wchar_t* entry = GetEnvironmentStringsW(); *entry; entry += wcslen(entry) + 1) {
    if (wcsncmp(entry, L"TZ=", 3) != 0) environment.insert(environment.end(), entry, entry + wcslen(entry) + 1);
  }
  const std::wstring tz = L"TZ=" + std::wstring(zone, zone + strlen(zone));
  environment.insert(environment.end(), tz.begin(), tz.end());
  environment.insert(environment.end(), {L'\0', L'\0'});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      nullptr, &startup, &info)) {
    return "CreateProcess failed";
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return ReadFile(out);
}

TEST(WindowsLocalTime, FollowsTheZonesRulesOfTheInstantBefore1970AsAfter) {
  ASSERT_TRUE(registered);
  TempDir dir;
  const fs::path out = dir.path() / "local.txt";
  if (LocalTimeIn("Asia/Kolkata", 1'740'787'200, out) != "2025-03-01 05:30:00 19800") {
    GTEST_SKIP() << "this system does not take the time zone from TZ (only wine does)";
  }
  struct Case {
    const char* zone;
    std::int64_t unixSeconds;
    const char* local;
  };
  for (const Case& c : std::vector<Case>{
           {"America/New_York", 1'736'942'400, "2025-01-15 07:00:00 -18000"},
           {"America/New_York", 1'752'580'800, "2025-07-15 08:00:00 -14400"},
           {"America/New_York", -14'182'940, "1969-07-20 16:17:40 -14400"},
           {"Asia/Shanghai", 1'740'859'507, "2025-03-02 04:05:07 28800"},
           {"Asia/Shanghai", -315'619'200, "1960-01-01 08:00:00 28800"},
           {"Australia/Sydney", 1'736'899'200, "2025-01-15 11:00:00 39600"},
           {"UTC", -1, "1969-12-31 23:59:59 0"},
       }) {
    EXPECT_EQ(LocalTimeIn(c.zone, c.unixSeconds, out), c.local) << c.zone << " at " << c.unixSeconds;
  }
}

}  // namespace
}  // namespace stillwend
