#!/usr/bin/env python3
"""The PNG work of palimor-cli done by Pillow with its default settings, for palimor-bench.

  pillow.py export PACK FRAMES WIDTH HEIGHT FOLDER
    reads PACK whole (the export's bitmaps back to back, as palimor-bench-make writes them)
    and saves each picture into FOLDER under the export's PNG name: each image as an RGB
    PNG, each mask as a 1-bit one (Pillow's mode "1"), as palimor-cli --format=png does.
  pillow.py import FOLDER
    loads every PNG file in FOLDER, decoding all its pixels, and prints the count of
    pictures and of their pixels.

Pillow's defaults: Image.save with no options, which compresses at zlib's level 6.
"""
import os
import sys

from PIL import Image

BITMAP_HEADER = 54


def export(pack, frames, width, height, folder):
    with open(pack, "rb") as f:
        data = f.read()
    stride = (3 * width + 3) // 4 * 4
    size = BITMAP_HEADER + stride * height
    for frame in range(frames):
        for k, kind in enumerate(("img", "msk")):
            start = (2 * frame + k) * size + BITMAP_HEADER
            rows = data[start:start + stride * height]
            # The bitmap's rows as they lie: Blue, Green, Red, bottom row first.
            picture = Image.frombuffer("RGB", (width, height), rows, "raw", "BGR", stride, -1)
            if kind == "msk":
                picture = picture.convert("1", dither=Image.Dither.NONE)
            picture.save(os.path.join(folder, "Units-%03d.%s.png" % (frame, kind)))


def load(folder):
    pictures = pixels = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".png"):
            continue
        with Image.open(os.path.join(folder, name)) as picture:
            picture.load()
            pictures += 1
            pixels += picture.width * picture.height
    print(pictures, pixels)


def main(arguments):
    if len(arguments) == 6 and arguments[0] == "export":
        export(arguments[1], int(arguments[2]), int(arguments[3]), int(arguments[4]),
               arguments[5])
    elif len(arguments) == 2 and arguments[0] == "import":
        load(arguments[1])
    else:
        sys.exit("usage: pillow.py export PACK FRAMES WIDTH HEIGHT FOLDER | import FOLDER")


if __name__ == "__main__":
    main(sys.argv[1:])
