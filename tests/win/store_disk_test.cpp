// Saving where the disk refuses, in the form that wine can show: another
// program holds the settings file open sharing only reading, as a sync
// client or an editor may. (A read-only file would be the other form, but wine run
// as root, as CI runs it, replaces a read-only file as Windows never does.)
#include <gtest/gtest.h>

#include <memory>

#include "saving_trouble.hpp"
// Last: <windows.h> renames CreateWindow, which the shell's headers declare.
#include <windows.h>

namespace stillwend {
namespace {

namespace fs = std::filesystem;
using testing_support::ExpectNoChangeLost;
using testing_support::TempDir;

TEST(SavingOnDisk, ASettingsFileThatAnotherProgramHoldsLosesNoChange) {
  TempDir dir;
  auto holder = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
  ExpectNoChangeLost(dir.path(), {"a settings file held open by another program",
                                  [holder](const fs::path& folder) {
                                    *holder = CreateFileW((folder / "settings.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                                    ASSERT_NE(*holder, INVALID_HANDLE_VALUE);
                                  },
                                  [holder](const fs::path&) { CloseHandle(*holder); },
                                  "settings.json: "});
}

}  // namespace
}  // namespace stillwend
