// Saving where the disk refuses, in the ways that take Linux to show: a folder
// without write permission, a read-only file system, a full one (a small
// file system mounted for the test), and a folder that cannot be flushed.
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

#include "saving_trouble.hpp"

namespace stillwend {
namespace {

namespace fs = std::filesystem;
using testing_support::ExpectNoChangeLost;
using testing_support::ReadFile;
using testing_support::Trouble;
using testing_support::TempDir;
using testing_support::WithoutPermissionOverride;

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
