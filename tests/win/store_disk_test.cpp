// Saving where the disk refuses, in the form Windows (and wine) can show: a
// settings file made read-only, which no save may replace.
#include <gtest/gtest.h>

#include "saving_trouble.hpp"

namespace stillwend {
namespace {

namespace fs = std::filesystem;
using testing_support::ExpectNoChangeLost;
using testing_support::TempDir;

void SetReadOnly(const fs::path& file, bool readOnly) {
  fs::permissions(file, fs::perms::owner_write, readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

TEST(SavingOnDisk, AReadOnlySettingsFileLosesNoChange) {
  TempDir dir;
  ExpectNoChangeLost(dir.path(), {"a read-only settings file",
                                  [](const fs::path& folder) { SetReadOnly(folder / "settings.json", true); },
                                  [](const fs::path& folder) { SetReadOnly(folder / "settings.json", false); },
                                  "settings.json: permission denied"});
}

}  // namespace
}  // namespace stillwend
