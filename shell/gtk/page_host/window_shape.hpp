#pragma once
// The shape of a window whose page draws on a clear background, for a
// screen without a compositor: there the clear parts would show black, so
// the window is cut down to what the page draws.
#include <gtk/gtk.h>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

using Region = Owned<cairo_region_t, &cairo_region_destroy>;

// The pixels of `picture` that are at least half opaque, as a region in
// the window's coordinates, of which the picture has `scale` pixels to one.
// An empty region for a picture that is not 32-bit ARGB.
Region OpaqueRegion(cairo_surface_t* picture, int scale);

}  // namespace stillwend::shell::gtk
