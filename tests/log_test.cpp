/*
 * Checks the event log through the file it leaves on disk. Each test that writes opens a log over
 * a fresh temporary folder, sends events with Printf and reads popup.log back to compare its
 * lines; message formatting is also checked alone, without a file. The failure cases put a file
 * where the folder belongs, or delete the file or folder between two writes, and expect the log to
 * carry on without throwing.
 */
#include "src/log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "fake_shell.hpp"
#include "platform/local_time.hpp"

namespace stillwend {
namespace {

using testing::TempFolder;

// Binary mode keeps line ends as they are on disk, so the search for '\r' can find one. A file
// that is missing reads as an empty text.
std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lookup holds its own copy of the path, so it does not depend on the caller's argument
// staying alive.
FolderLookup FoldersIn(const std::filesystem::path& appData) {
  return [appData](std::string_view name) { return ResolveFolderIn(appData, name); };
}

TEST(EventLog, OpensPopupLogInTheLogsFolderWithoutCreatingIt) {
  TempFolder tmp;
  EventLog log = OpenEventLog(FoldersIn(tmp.path()));
  EXPECT_EQ(log.Path(), tmp.path() / "Stillwend" / "logs" / "popup.log");
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "Stillwend" / "logs"));
  EXPECT_FALSE(std::filesystem::exists(log.Path()));
}

TEST(EventLog, AppendsOneBracketedLocalTimeLinePerEvent) {
  TempFolder tmp;
  EventLog log = OpenEventLog(FoldersIn(tmp.path()));
  log.Printf("popup shown");
  log.Printf("notification sent: %s", std::string("Look Away"));
  log.Printf("notification done: %s", "远眺放松");

  std::string text = Read(log.Path());
  std::regex stamped(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] (.*))");
  std::vector<std::string> messages;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
    messages.push_back(match[1]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"popup shown", "notification sent: Look Away", "notification done: 远眺放松"}));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  const LocalTime local = ToLocalTime(std::chrono::system_clock::now());
  // "[2024-06-01 " is 12 characters and the terminator makes 13, so 16 bytes hold it.
  char today[16];
  std::snprintf(today, sizeof today, "[%04d-%02d-%02d ", local.year, local.month, local.day);
  // Searching backwards from position 0 can match only at the very start of the text.
  EXPECT_EQ(text.rfind(today, 0), 0u) << text;
}

TEST(EventLog, InsertsArgumentsAsTheyAreWithoutReadingPercentSignsInThem) {
  struct Case {
    std::string argument;
  };
  for (const auto& c : std::vector<Case>{{"100% done"}, {"%s%s%d"}, {"%"}, {""}}) {
    EXPECT_EQ(FormatMessage("notification skipped: %s", {c.argument}), "notification skipped: " + c.argument);
  }
  EXPECT_EQ(FormatMessage("%s and %s, 50%%", {"a", "b"}), "a and b, 50%");
}

TEST(EventLog, IsSilentWhenTheLogsFolderCannotBeMade) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp.path() / "Stillwend");
  // A plain file named logs keeps a folder of that name from being made. The temporary stream
  // closes at the end of this statement, so the text is on disk before the log opens.
  std::ofstream(tmp.path() / "Stillwend" / "logs") << "a file in the way";
  EventLog log = OpenEventLog(FoldersIn(tmp.path()));
  EXPECT_TRUE(log.Path().empty());
  log.Printf("popup shown");
  EXPECT_EQ(Read(tmp.path() / "Stillwend" / "logs"), "a file in the way");
}

TEST(EventLog, DropsLinesWhileItsFolderIsGoneAndRecreatesADeletedFile) {
  TempFolder tmp;
  EventLog log = OpenEventLog(FoldersIn(tmp.path()));
  log.Printf("popup shown");
  // The next line must go to a new file at the same path, not into the deleted one.
  std::filesystem::remove(log.Path());
  log.Printf("popup hidden");
  EXPECT_NE(Read(log.Path()).find("] popup hidden\n"), std::string::npos);
  EXPECT_EQ(Read(log.Path()).find("popup shown"), std::string::npos);

  std::filesystem::remove_all(log.Path().parent_path());
  log.Printf("popup shown");  // nothing to write into, nothing thrown
  EXPECT_FALSE(std::filesystem::exists(log.Path().parent_path()));
}

TEST(EventLog, KeepsLinesWholeWhenWrittenFromManyThreads) {
  TempFolder tmp;
  EventLog log = OpenEventLog(FoldersIn(tmp.path()));
  std::vector<std::thread> writers;
  // Long lines from four threads make it likelier that a write split in two would show as a mixed
  // line.
  std::string title(500, 'x');
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) log.Printf("notification sent: %s", title);
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream lines(Read(log.Path()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // The stamp "[YYYY-MM-DD HH:MM:SS] " takes 1 + 10 + 1 + 8 + 2 = 22 characters, so the message
    // starts at index 22.
    EXPECT_EQ(line.substr(22), "notification sent: " + title);
  }
  EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace stillwend
