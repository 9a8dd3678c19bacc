// The Windows side of the platform layer: the folders from %AppData%, files
// under names outside the ANSI code page, saves that readers do not block,
// the texts of errors, and local time in the Windows time zone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/local_time.hpp"
#include "store_test_support.hpp"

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
  // A null value removes the variable. The buffer holds the longest value Windows allows, so the
  // length returned always fits. It is zero for an unset or empty variable, and old_ then stays
  // without a value.
  explicit AppDataVariable(const wchar_t* value) {
    wchar_t old[32768];
    if (const DWORD length = GetEnvironmentVariableW(L"AppData", old, 32768)) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(L"AppData", value);
  }
  // Passing null removes the variable again when there was no earlier text to put back.
  ~AppDataVariable() { SetEnvironmentVariableW(L"AppData", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> old_;
};

TEST(WindowsFolders, ResolveInsideAppDataAndCreateTheProgramsFolders) {
  TempDir dir;
  // The wide name sends the value through a path that no ANSI code page can hold, so a narrowing
  // conversion on the way would break the comparisons below.
  const fs::path appData = dir.path() / kWideName;
  fs::create_directories(appData);
  AppDataVariable variable(appData.c_str());
  const Result<fs::path> resolved = ResolveFolder("appData");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(*resolved, appData);
  const Result<fs::path> logs = ResolveFolder("logs");
  ASSERT_TRUE(logs.ok()) << logs.error().message;
  EXPECT_EQ(*logs, appData / "Stillwend" / "logs");
  // The test made only appData itself, so both levels below it come from resolving "logs".
  EXPECT_TRUE(fs::is_directory(appData / "Stillwend" / "logs"));
}

TEST(WindowsFolders, AnEmptyOrMissingAppDataIsAnError) {
  // The cast gives both list entries one type, which the loop needs to deduce its list. The empty
  // text sets the variable to nothing, while null removes it.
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
  // Text mode would alter the line ends and could take 0x1a for the end of the file. The explicit
  // length carries the string past the zero byte, where a plain literal would stop after 24 bytes.
  const std::string bytes("line\nwindows line\r\nzero \0 byte\x1a end", 36);
  ASSERT_FALSE(ReplaceFileDurably(file, bytes));
  // The second save meets an existing file, so it covers replacing as well as creating. A Status
  // is true when it holds an error, hence ASSERT_FALSE for success.
  ASSERT_FALSE(ReplaceFileDurably(file, bytes + "!"));
  const auto read = ReadFileIfPresent(file, 1 << 20);
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, bytes + "!");
  // A save writes through a neighbour with ".tmp" added to the name; none may stay behind.
  EXPECT_FALSE(fs::exists(file.native() + L".tmp"));

  const fs::path log = folder / u8"日志.log";
  ASSERT_FALSE(AppendToFile(log, "one\n"));
  ASSERT_FALSE(AppendToFile(log, "two\n"));
  EXPECT_EQ(ReadFile(log), "one\ntwo\n");
}

TEST(WindowsFiles, AReaderHoldingTheFileForMomentsBlocksNeitherASaveNorAnAppend) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  ASSERT_FALSE(ReplaceFileDurably(file, "old"));
  // As the program's own reader, an indexer or a virus scanner holds it:
  // sharing everything, for a moment.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The reader waits 300 ms before it reads, so the save starts while the handle is still open.
  // Getting "old" afterwards shows that the save did not write into the file the reader holds.
  std::thread release([reader] {
    char buffer[8] = {};
    DWORD got = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::ReadFile(reader, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(reader);
    EXPECT_EQ(std::string(buffer, got), "old");
  });
  const Status saved = ReplaceFileDurably(file, "new");
  // Joined before any check that could leave the test, since destroying a thread that is still
  // joinable ends the process.
  release.join();
  EXPECT_FALSE(saved) << saved->message;
  EXPECT_EQ(ReadFile(file), "new");

  const fs::path log = dir.path() / "popup.log";
  ASSERT_FALSE(AppendToFile(log, "one\n"));
  HANDLE logReader = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(logReader, INVALID_HANDLE_VALUE);
  // The log's handle is closed only after this call, on the same thread, so the append must
  // succeed beside an open reader and cannot wait for it to go.
  EXPECT_FALSE(AppendToFile(log, "two\n"));
  CloseHandle(logReader);
  EXPECT_EQ(ReadFile(log), "one\ntwo\n");
}

TEST(WindowsFiles, ErrorsReadAsTheyDoOnLinux) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing" / "settings.json";
  // A missing parent folder counts as an absent file: the result is ok and holds no value.
  const auto absent = ReadFileIfPresent(missing, 1 << 20);
  ASSERT_TRUE(absent.ok()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  const Status save = ReplaceFileDurably(missing, "x");
  ASSERT_TRUE(save);
  // The save does not create the parent folder, and the error names the temporary file because
  // that is the one it opens first.
  EXPECT_EQ(save->message, "open " + missing.string() + ".tmp: no such file or directory");

  const fs::path throughAFile = dir.path() / "file" / "settings.json";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call. A file in a folder's place is an error, unlike the missing folder above.
  std::ofstream(dir.path() / "file") << "x";
  const auto notAFolder = ReadFileIfPresent(throughAFile, 1 << 20);
  ASSERT_FALSE(notAFolder.ok());
  EXPECT_EQ(notAFolder.error().message, "open " + throughAFile.string() + ": not a directory");

  const auto folder = ReadFileIfPresent(dir.path(), 1 << 20);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "read " + dir.path().string() + ": not a regular file");

  const fs::path big = dir.path() / "big";
  // 3 MiB against a limit of 2 MiB; the message gives the limit, not the file's size.
  std::ofstream(big, std::ios::binary) << std::string(3 << 20, 'x');
  const auto tooLarge = ReadFileIfPresent(big, 2 << 20);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().message, "read " + big.string() + ": larger than 2 MiB");
}

// The wine run sets TZ=America/New_York for this test alone (wine takes the
// Windows time zone from it); elsewhere the zone is the system's, and the
// test has nothing to compare with.
TEST(WindowsLocalTime, FollowsTheZonesRulesOfTheInstantBefore1970AsAfter) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // The instant is noon UTC on 15 January 2025, when New York is five hours behind: -5 * 3600 =
  // -18000.
  if (ToLocalTime(system_clock::time_point(seconds(1'736'942'400))).utcOffsetSeconds != -18000) {
    GTEST_SKIP() << "runs in the zone of New York, which the wine run sets for it";
  }
  struct Case {
    std::int64_t unixSeconds;
    const char* local;
  };
  // The first two cases are noon UTC in winter and in summer, so the offset must move from -18000
  // to -14400. The 1969 summer case asks the same of a negative time, and the 1959 case is
  // midnight UTC on 1 January 1960, which falls in the previous year locally. For -1, adding the
  // offset gives -18001 seconds; rounded down, that is day -1 and 68399 seconds, or 18:59:59,
  // while rounding towards zero would land on the wrong day.
  for (const Case& c : std::vector<Case>{
           {1'736'942'400, "2025-01-15 07:00:00 -18000"},
           {1'752'580'800, "2025-07-15 08:00:00 -14400"},
           {-14'182'940, "1969-07-20 16:17:40 -14400"},
           {-315'619'200, "1959-12-31 19:00:00 -18000"},
           {-1, "1969-12-31 18:59:59 -18000"},
       }) {
    const LocalTime t = ToLocalTime(system_clock::time_point(seconds(c.unixSeconds)));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.utcOffsetSeconds);
    EXPECT_EQ(std::string(text), c.local) << c.unixSeconds;
  }
}

}  // namespace
}  // namespace stillwend
