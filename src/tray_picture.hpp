#pragma once
#include "shell/shell.hpp"

namespace stillwend {

// The 32 by 32 tray picture: a pause sign whose right bar sprouts a stem with
// two small leaves, opaque black on transparent (the shell recolours it to
// stand out on the panel).
shell::Picture TrayPicture();

}  // namespace stillwend
