// The modes of the files the program makes: Windows files have none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/log.hpp"
#include "src/store/store.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

using testing_support::TempDir;

TEST(FileModes, TheSettingsFileIsSavedAsAnOrdinaryFileWithMode0644) {
  TempDir dir;
  Result<std::unique_ptr<Store>> store = Store::FromText(dir.path() / "settings.json", "");
  ASSERT_TRUE(store.ok()) << store.error().message;
  // The umask belongs to the whole process, so it is pinned for the save and restored before any
  // assertion can leave the test.
  const mode_t previous = ::umask(022);
  const Status saved = (*store)->ToggleItem("plank");
  ::umask(previous);
  // A Status carries an error when set, so false means the save succeeded.
  ASSERT_FALSE(saved);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "settings.json").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(FileModes, TheEventLogIsCreatedWithMode0644LessTheUmask) {
  TempDir dir;
  EventLog log = OpenEventLog(dir.Folders());
  log.Printf("popup shown");
  struct stat info {};
  ASSERT_EQ(::stat(log.Path().c_str(), &info), 0);
  // The umask can only be read by setting it, so the lambda sets 0 and puts it back; under 077
  // this expects 0600.
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

}  // namespace
}  // namespace stillwend
