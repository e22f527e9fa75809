#!/usr/bin/env python3
"""make_icons.py XPM OUTDIR SIZE... - the program's icon as PNG files OUTDIR/<SIZE>.png.

Reads the XPM the program links (one character per pixel, colours as #RRGGBB or None) and
scales it by nearest neighbour, so that the small sizes stay as crisp as the original."""
import re
import struct
import sys
import zlib


def read_xpm(path):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path, encoding="ascii").read())
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colors = {}
    for line in strings[1:1 + ncolors]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            colors[key] = (0, 0, 0, 0)
        else:
            colors[key] = tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
    rows = strings[1 + ncolors:1 + ncolors + height]
    return width, height, [[colors[r[x * cpp:(x + 1) * cpp]] for x in range(width)] for r in rows]


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    xpm, outdir, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    width, height, pixels = read_xpm(xpm)
    for size in sizes:
        scaled = [[pixels[y * height // size][x * width // size] for x in range(size)]
                  for y in range(size)]
        with open(f"{outdir}/{size}.png", "wb") as out:
            out.write(png(size, scaled))


if __name__ == "__main__":
    main()
