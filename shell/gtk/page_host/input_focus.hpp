#pragma once
// Where the keyboard focus really is. A popup menu takes the keyboard with a
// grab, which the toolkit reports to the window as a loss of focus, while the
// focus itself stays where it was.
#include <gtk/gtk.h>

namespace stillwend::shell::gtk {

// True when the display's input focus lies on the window or inside it.
bool HoldsInputFocus(GtkWindow* window);

}  // namespace stillwend::shell::gtk
