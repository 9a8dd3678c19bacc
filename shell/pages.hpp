#pragma once
// The web pages carried inside the program, built from the ui project.
#include "shell/shell.hpp"

namespace stillwend::shell {

const PageSource& EmbeddedPages();

}  // namespace stillwend::shell
