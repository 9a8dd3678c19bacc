#!/bin/sh
# Renders the application icon from stillwend.svg into the seven PNG sizes,
# laid out as an icon theme folder. Run after changing the SVG and commit the
# results. Needs gdk-pixbuf-thumbnailer (Debian: libgdk-pixbuf2.0-bin), which
# draws SVG through librsvg.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  dir=icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  gdk-pixbuf-thumbnailer -s "$size" stillwend.svg "$dir/com.fenmarsh.stillwend.png"
done
