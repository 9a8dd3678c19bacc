#pragma once
#include <span>

namespace stillwend::shell::gtk {

// The web engine module, as built.
std::span<const unsigned char> EngineImage();

}  // namespace stillwend::shell::gtk
