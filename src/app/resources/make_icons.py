#!/usr/bin/env python3
"""Draws Palimor's icon, a little pixel-art soldier on a tile of the key colour magenta,
as palimor.svg and as PNG files of 16 to 256 pixels. Run it in this folder after changing
the picture; the generated files are kept in the repository."""
import struct
import zlib

PICTURE = [
    ".KKKKKKKKKKKKKK.",
    "KMMMMMMMMMMMMMMK",
    "KMMMMMMGGMMMMwMK",
    "KMMMMMGGGGMMMbMK",
    "KMMMMMSSSSMMMbMK",
    "KMMMMMSDDSMMMbMK",
    "KMMMMMMSSMMMMbMK",
    "KMMMBBBBBBBBSbMK",
    "KMMRRBBBBBBMMbMK",
    "KMRYYRBBBBBMMbMK",
    "KMRYYRBBBBBMMbMK",
    "KMMRRMBBMBBMMbMK",
    "KMMMMMBBMBBMMbMK",
    "KMMMMMNNMNNMMbMK",
    "KMMMMMMMMMMMMMMK",
    ".KKKKKKKKKKKKKK.",
]

COLOURS = {
    "K": (0x20, 0x20, 0x28),  # outline
    "M": (0xFF, 0x00, 0xFF),  # the key colour
    "G": (0x8A, 0x8A, 0x96),  # helmet
    "w": (0xE8, 0xE8, 0xF0),  # spear tip
    "b": (0x8B, 0x5A, 0x2B),  # spear shaft
    "S": (0xF0, 0xC0, 0x90),  # skin
    "D": (0x20, 0x20, 0x28),  # visor
    "B": (0x2E, 0x5F, 0xC8),  # tunic
    "R": (0xC8, 0x32, 0x32),  # shield
    "Y": (0xF0, 0xD0, 0x40),  # shield emblem
    "N": (0x5A, 0x3A, 0x1A),  # boots
}

assert len(PICTURE) == 16 and all(len(row) == 16 for row in PICTURE)


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def write_png(path, scale):
    size = 16 * scale
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter type: none
        for x in range(size):
            key = PICTURE[y // scale][x // scale]
            if key == ".":
                rows += bytes((0, 0, 0, 0))
            else:
                rows += bytes(COLOURS[key] + (255,))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", header))
        out.write(png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(png_chunk(b"IEND", b""))


def write_svg(path):
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" '
             'viewBox="0 0 16 16" shape-rendering="crispEdges">']
    for y, row in enumerate(PICTURE):
        x = 0
        while x < 16:
            key = row[x]
            run = 1
            while x + run < 16 and row[x + run] == key:
                run += 1
            if key != ".":
                r, g, b = COLOURS[key]
                lines.append(f'  <rect x="{x}" y="{y}" width="{run}" height="1" '
                             f'fill="#{r:02x}{g:02x}{b:02x}"/>')
            x += run
    lines.append("</svg>")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


for scale in (1, 2, 3, 4, 8, 16):
    write_png(f"palimor-{16 * scale}.png", scale)
write_svg("palimor.svg")
