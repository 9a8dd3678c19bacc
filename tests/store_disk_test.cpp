// Saving where the disk refuses: a folder without write permission, a
// read-only file system, a full one, and a folder that cannot be flushed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store_test_support.hpp"
#include "wired_app.hpp"

namespace stillwend {
namespace {

namespace fs = std::filesystem;
using testing::WiredApp;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WithoutPermissionOverride;

// Something wrong with the settings folder, and its end.
struct Trouble {
  const char* behaviour;
  std::function<void(const fs::path& folder)> begin, end;
  std::string error;  // part of every failed save's error text
};

// With the disk in trouble, every change a page asks for comes back with the
// save's error while the running program keeps it and the file on disk stays
// as it was; once the trouble ends, the next save writes all of them.
void ExpectNoChangeLost(const fs::path& appData, const Trouble& trouble) {
  SCOPED_TRACE(trouble.behaviour);
  WiredApp app("", appData);
  const fs::path folder = appData / "Stillwend";
  const fs::path settings = folder / "settings.json";
  auto call = [&](const std::string& method, nlohmann::json args) { return app.service->Invoke(method, args); };
  ASSERT_TRUE(call("AddCustomItem", {{{"title", "Old"}}}).ok());
  const std::string oldKey = app.store->Snapshot().items.back().key;
  const std::string before = ReadFile(settings);

  trouble.begin(folder);
  WithoutPermissionOverride([&] {
    const std::vector<std::pair<std::string, nlohmann::json>> changes = {
        {"ToggleItem", {"blink"}},      {"AddCustomItem", {{{"title", "Tea"}}}}, {"DeleteItem", {oldKey}},
        {"SetIntervalMinutes", {40}},   {"SetLanguage", {"en"}},
    };
    for (const auto& [method, args] : changes) {
      const auto result = call(method, args);
      ASSERT_FALSE(result.ok()) << method;
      EXPECT_NE(result.error().message.find(trouble.error), std::string::npos) << method << ": " << result.error().message;
    }
    const Status counted = app.store->RecordCompletion("plank", "2024-06-01");
    ASSERT_TRUE(counted.has_value());
    EXPECT_NE(counted->message.find(trouble.error), std::string::npos) << counted->message;
  });
  const State kept = app.store->Snapshot();
  EXPECT_FALSE(kept.items[1].enabled);
  EXPECT_EQ(kept.items.back().title.en, "Tea");
  EXPECT_EQ(kept.items.size(), 18u);
  EXPECT_EQ(kept.intervalMinutes, 40);
  EXPECT_EQ(kept.language, "en");
  EXPECT_EQ(kept.stats.total.at("plank"), 1);
  EXPECT_EQ(ReadFile(settings), before);
  EXPECT_FALSE(fs::exists(settings.string() + ".tmp"));

  trouble.end(folder);
  WithoutPermissionOverride([&] { EXPECT_TRUE(call("ToggleItem", {"squat"}).ok()); });
  Result<std::unique_ptr<Store>> reopened = Store::FromText(settings, ReadFile(settings));
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  const State saved = (*reopened)->Snapshot();
  const State now = app.store->Snapshot();
  EXPECT_FALSE(now.items[9].enabled);
  EXPECT_EQ(saved.items, now.items);
  EXPECT_EQ(saved.intervalMinutes, now.intervalMinutes);
  EXPECT_EQ(saved.language, now.language);
  EXPECT_EQ(saved.stats, now.stats);
}

TEST(SavingOnDisk, AFolderWithoutWritePermissionLosesNoChange) {
  TempDir dir;
  ExpectNoChangeLost(dir.path(), {"a folder without write permission",
                                  [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); },
                                  [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_all); },
                                  "settings.json.tmp: permission denied"});
}

// A file system of 256 KiB in memory, mounted on a folder for one test.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  // Empty when mounted; else why not.
  const std::string& error() const { return error_; }

  static void SetReadOnly(const fs::path& at, bool readOnly) {
    ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr), 0)
        << std::strerror(errno);
  }

  // Writes a file until the file system has no room left.
  static void Fill(const fs::path& at) {
    const int fd = ::open((at / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
  }
  static void Empty(const fs::path& at) { fs::remove(at / "filler"); }

 private:
  fs::path at_;
  std::string error_;
};

TEST(SavingOnDisk, AReadOnlyOrFullFileSystemLosesNoChange) {
  const std::vector<Trouble> troubles = {
      {"a file system turned read-only", [](const fs::path& f) { SmallFileSystem::SetReadOnly(f, true); },
       [](const fs::path& f) { SmallFileSystem::SetReadOnly(f, false); }, "settings.json.tmp: read-only file system"},
      {"a full file system", SmallFileSystem::Fill, SmallFileSystem::Empty, "settings.json.tmp: no space left on device"},
  };
  for (const Trouble& trouble : troubles) {
    TempDir dir;
    SmallFileSystem small(dir.path() / "Stillwend");
    if (!small.error().empty()) {
      GTEST_SKIP() << "mounting a small file system is not permitted here (" << small.error()
                   << "); the read-only folder case still runs";
    }
    ExpectNoChangeLost(dir.path(), trouble);
  }
}

TEST(SavingOnDisk, ASaveWhoseFolderCannotBeFlushedAfterTheRenameSucceeds) {
  TempDir dir;
  Result<std::unique_ptr<Store>> store = Store::FromText(dir.path() / "settings.json", "");
  ASSERT_TRUE(store.ok());
  // Writable and searchable but not readable: files can be made and renamed
  // in it, but the folder itself cannot be opened to flush it.
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec);
  Status saved;
  WithoutPermissionOverride([&] { saved = (*store)->SetIntervalMinutes(40); });
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_FALSE(saved.has_value()) << saved->message;
  EXPECT_NE(ReadFile(dir.path() / "settings.json").find("\"interval_minutes\": 40"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
}

}  // namespace
}  // namespace stillwend
