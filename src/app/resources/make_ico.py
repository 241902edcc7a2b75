#!/usr/bin/env python3
"""Packs the icon's PNG files into palimor.ico, the icon of the Windows programs. An icon
file is a 6-byte header (reserved 0, type 1, image count), a 16-byte entry per image (width,
height, colour count, reserved, planes, bits per pixel, data size, data offset; a width or
height of 256 is stored as 0) and the images, here kept as PNG data, which Windows reads in
an icon file since Vista. Run it in this folder after make_icons.py; the generated
file is kept in the repository."""
import struct

SIZES = [16, 32, 48, 64, 128, 256]


def main():
    images = [open(f"palimor-{size}.png", "rb").read() for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open("palimor.ico", "wb") as ico:
        ico.write(out)


if __name__ == "__main__":
    main()
