#!/usr/bin/env python3
"""Writes assets/textures/palette.png: the 4x4 colour palette that MeshColor points meshes at.

Cell i (0..15) is read row by row from the top; its centre is at U = 0.125 + 0.25 * (i % 4),
V = 0.875 - 0.25 * (i // 4) with V = 0 at the bottom of the picture. Each cell is 16 pixels
square, so sampling a cell's centre never reaches a neighbour. Standard library only.
"""
import os
import struct
import zlib

# In the order of MeshColor::eColor.
COLOURS = [
    ("Beige1", (245, 230, 196)), ("Beige2", (230, 209, 163)), ("Beige3", (204, 179, 133)), ("Brown1", (140, 97, 56)),
    ("Brown2", (97, 64, 36)), ("Green1", (158, 204, 89)), ("Green2", (107, 173, 69)), ("Green3", (66, 133, 51)),
    ("Green4", (41, 92, 38)), ("Grey1", (191, 191, 191)), ("Grey2", (128, 128, 133)), ("Metal", (158, 168, 184)),
    ("Red1", (217, 56, 46)), ("Red2", (153, 31, 31)), ("Black", (20, 20, 20)), ("White", (247, 247, 247)),
]
CELL = 16
SIZE = CELL * 4


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            row += bytes(COLOURS[(y // CELL) * 4 + x // CELL][1])
        rows.append(bytes(row))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "textures", "palette.png")
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
