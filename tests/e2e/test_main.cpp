// The backend's test program: a test program when started by hand, and the
// program's page host when a shell under test starts it in that role.
#include <gtest/gtest.h>

#include "shell/desktop.hpp"

int main(int argc, char** argv) {
  if (auto status = stillwend::shell::RunHelperRole(argc, argv)) return *status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
