/*
 * Fills a map from names to functions at registration and runs the one that the command line
 * picks.
 */
#include "win/child_role.hpp"

#include <cstdio>
#include <map>
#include <string_view>

namespace stillwend::testing_support {
namespace {

// Built on first use, so registration works in whatever order the files' static initialisers run.
std::map<std::string, ChildRole>& Roles() {
  static std::map<std::string, ChildRole> roles;
  return roles;
}

}  // namespace

bool RegisterChildRole(const std::string& name, ChildRole role) {
  Roles()[name] = role;
  return true;
}

std::optional<int> RunChildRole(int argc, char** argv) {
  constexpr std::string_view kFlag = "--child-role=";
  if (argc < 2 || std::string_view(argv[1]).substr(0, kFlag.size()) != kFlag) return std::nullopt;
  const std::string name(std::string_view(argv[1]).substr(kFlag.size()));
  const auto found = Roles().find(name);
  if (found == Roles().end()) {
    std::fprintf(stderr, "no child role %s\n", name.c_str());
    // An unknown name still yields a status; none would read as an ordinary test run.
    return 2;
  }
  return found->second(argc > 2 ? argv[2] : "");
}

}  // namespace stillwend::testing_support
