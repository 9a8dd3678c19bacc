#include "shell/gtk/page_host/window_shape.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace stillwend::shell::gtk {

// Row by row, each run of opaque pixels becomes one rectangle: a rounded
// box makes a few dozen, however large it is.
Region OpaqueRegion(cairo_surface_t* picture, int scale) {
  Region region(cairo_region_create());
  if (!picture || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32) {
    return region;
  }
  cairo_surface_flush(picture);
  scale = std::max(scale, 1);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  // Each window pixel is judged by the picture's pixel at its middle.
  const int width = cairo_image_surface_get_width(picture) / scale;
  const int height = cairo_image_surface_get_height(picture) / scale;
  const auto opaque = [&](int x, int y) {
    std::uint32_t pixel;
    std::memcpy(&pixel, data + std::size_t(y * scale + scale / 2) * stride + std::size_t(x * scale + scale / 2) * 4,
                sizeof pixel);
    return (pixel >> 24) >= 128;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if (!opaque(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && opaque(x, y)) ++x;
      const cairo_rectangle_int_t run{start, y, x - start, 1};
      cairo_region_union_rectangle(region.get(), &run);
    }
  }
  return region;
}

}  // namespace stillwend::shell::gtk
