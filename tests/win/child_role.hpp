#pragma once
// A test that needs a second process starts this test program again with
// "--child-role=NAME" and one more argument; the program then plays that role
// instead of running the tests, and its exit status is the role's.
#include <optional>
#include <string>

namespace stillwend::testing_support {

using ChildRole = int (*)(const std::string& argument);

// Called from a static initialiser of the file that holds the role.
bool RegisterChildRole(const std::string& name, ChildRole role);

// The exit status of the role named on the command line; none when the
// command line names no role.
std::optional<int> RunChildRole(int argc, char** argv);

}  // namespace stillwend::testing_support
