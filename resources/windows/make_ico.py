#!/usr/bin/env python3
"""Joins PNG pictures into one Windows icon file, each picture kept as PNG.

usage: make_ico.py OUTPUT.ico PICTURE.png...
Each picture must be square, at most 256 pixels, 32-bit RGBA.
"""
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico: {name}: not a PNG picture")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or width > 256:
        sys.exit(f"make_ico: {name}: {width}x{height}, not square up to 256")
    if depth != 8 or colour != 6:
        sys.exit(f"make_ico: {name}: not 8-bit RGBA")
    return width


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    output, names = sys.argv[1], sys.argv[2:]
    pictures = []
    for name in names:
        with open(name, "rb") as f:
            data = f.read()
        pictures.append((png_size(data, name), data))
    pictures.sort(key=lambda p: p[0])

    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, bodies = b"", b""
    for size, data in pictures:
        # A size of 256 is written as 0 in the one-byte fields.
        side = size % 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + entries + bodies)


if __name__ == "__main__":
    main()
