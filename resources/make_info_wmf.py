#!/usr/bin/env python3
"""make_info_wmf.py - writes the picture of the program information window: a standard
metafile (version 0x300) that sets its own window origin and extent and draws a line picture
of a card index, a record card lifted out of it, a keyboard key and the sheet the record is
typed into - 7 filled polygons and 43 polylines with 9 pens and 8 brushes.

    make_info_wmf.py --wmf INFO.WMF --cpp info_wmf.cpp

The .cpp holds the bytes as the resource "INFO" of type "MF" of the program.
"""
import argparse
import struct

# Records: size in 16-bit words (4 bytes), function (2 bytes), 16-bit parameters.
META_SETWINDOWORG = 0x020B
META_SETWINDOWEXT = 0x020C
META_SELECTOBJECT = 0x012D
META_CREATEPENINDIRECT = 0x02FA
META_CREATEBRUSHINDIRECT = 0x02FC
META_POLYGON = 0x0324
META_POLYLINE = 0x0325
META_EOF = 0x0000

PS_SOLID = 0
BS_SOLID = 0

# The picture's own coordinate space: origin and extent set by the metafile itself.
ORIGIN = (-20, -20)
EXTENT = (1040, 1040)


def rgb(r, g, b):
    return r | (g << 8) | (b << 16)


PENS = [  # (width, colour)
    (6, rgb(0, 0, 0)),        # 0 outlines
    (3, rgb(0, 0, 0)),        # 1 fine outlines
    (4, rgb(0, 0, 128)),      # 2 text on the cards
    (8, rgb(192, 0, 0)),      # 3 the hotkey arrow
    (3, rgb(0, 128, 0)),      # 4 lines of the sheet
    (2, rgb(128, 128, 128)),  # 5 card tabs
    (5, rgb(64, 64, 64)),     # 6 box rim
    (4, rgb(128, 64, 0)),     # 7 typed text
    (3, rgb(0, 0, 255)),      # 8 key legend
]
BRUSHES = [
    rgb(160, 120, 64),   # 0 box
    rgb(255, 255, 192),  # 1 back card
    rgb(192, 255, 255),  # 2 middle card
    rgb(255, 224, 192),  # 3 lifted card
    rgb(208, 208, 208),  # 4 key
    rgb(255, 64, 64),    # 5 arrow head
    rgb(255, 255, 255),  # 6 sheet
    rgb(96, 72, 40),     # 7 box opening
]


class Metafile:
    def __init__(self):
        self.records = []
        self.objects = 0
        self.polygons = 0
        self.polylines = 0

    def record(self, function, *params):
        words = [w & 0xFFFF for w in params]
        self.records.append(struct.pack("<IH", 3 + len(words), function) +
                            struct.pack("<%dH" % len(words), *words))

    def create_pen(self, width, colour):
        self.record(META_CREATEPENINDIRECT, PS_SOLID, width, 0, colour & 0xFFFF, colour >> 16)
        self.objects += 1

    def create_brush(self, colour):
        self.record(META_CREATEBRUSHINDIRECT, BS_SOLID, colour & 0xFFFF, colour >> 16, 0)
        self.objects += 1

    def select(self, index):
        self.record(META_SELECTOBJECT, index)

    def polygon(self, points):
        self.record(META_POLYGON, len(points), *[c for p in points for c in p])
        self.polygons += 1

    def polyline(self, points):
        self.record(META_POLYLINE, len(points), *[c for p in points for c in p])
        self.polylines += 1

    def bytes(self):
        self.record(META_EOF)
        body = b"".join(self.records)
        largest = max(len(r) // 2 for r in self.records)
        size_words = (18 + len(body)) // 2
        # Header: type 1 (memory), header size 9 words, version 0x300, total size in words,
        # object table size, largest record in words, no parameters.
        header = struct.pack("<HHHIHIH", 1, 9, 0x300, size_words, self.objects, largest, 0)
        return header + body


def draw():
    mf = Metafile()
    mf.record(META_SETWINDOWORG, ORIGIN[1], ORIGIN[0])
    mf.record(META_SETWINDOWEXT, EXTENT[1], EXTENT[0])
    for width, colour in PENS:
        mf.create_pen(width, colour)
    for colour in BRUSHES:
        mf.create_brush(colour)
    pen = lambda i: mf.select(i)
    brush = lambda i: mf.select(len(PENS) + i)

    # Cards standing in the box, back to front, and the box in front of them.
    pen(1)
    brush(1)
    mf.polygon([(90, 300), (430, 300), (430, 560), (90, 560)])
    brush(2)
    mf.polygon([(60, 360), (400, 360), (400, 600), (60, 600)])
    pen(0)
    brush(7)
    mf.polygon([(20, 560), (460, 560), (440, 600), (40, 600)])
    brush(0)
    mf.polygon([(40, 600), (440, 600), (420, 900), (60, 900)])
    # The record card lifted out of the box.
    pen(1)
    brush(3)
    mf.polygon([(200, 60), (560, 120), (520, 360), (160, 300)])
    # The hotkey's key, and the sheet the record is typed into.
    pen(0)
    brush(4)
    mf.polygon([(640, 760), (900, 760), (960, 820), (960, 960), (700, 960), (640, 900)])
    brush(6)
    mf.polygon([(600, 60), (960, 60), (960, 620), (600, 620)])

    # Text on the back and middle cards: 3 + 4 lines.
    pen(2)
    for y in (330, 370, 410):
        mf.polyline([(120, y), (380, y)])
    for y in (390, 430, 470, 510):
        mf.polyline([(90, y), (360, y)])
    # The lifted card: its field names and values, 5 lines slanted as the card.
    for i in range(5):
        x0, y0 = 205 + i * 8, 110 + i * 40
        mf.polyline([(x0, y0), (x0 + 120, y0 + 20)])
        mf.polyline([(x0 + 140, y0 + 23), (x0 + 320, y0 + 53)])
    # Card tabs.
    pen(5)
    mf.polyline([(120, 300), (140, 280), (200, 280), (220, 300)])
    mf.polyline([(240, 360), (260, 340), (320, 340), (340, 360)])
    # Box rim and the grain of its front.
    pen(6)
    mf.polyline([(40, 600), (440, 600)])
    for y in (680, 760, 840):
        mf.polyline([(60, y), (180, y - 10), (300, y + 10), (425, y)])
    # The arrow from the card to the sheet.
    pen(3)
    mf.polyline([(560, 200), (620, 180), (680, 200), (740, 260)])
    mf.polyline([(740, 260), (700, 250)])
    mf.polyline([(740, 260), (735, 220)])
    # Lines typed on the sheet: 8 lines, the last one short.
    pen(4)
    for i in range(8):
        y = 300 + i * 38
        mf.polyline([(630, y), (930 if i < 7 else 760, y)])
    # The typed record at the top of the sheet.
    pen(7)
    for i in range(3):
        y = 110 + i * 50
        mf.polyline([(630, y), (700, y - 12), (760, y + 8), (840, y - 6), (920, y)])
    # The key's legend (an arrow and a bar) and its bevel.
    pen(8)
    mf.polyline([(720, 900), (720, 820), (690, 850)])
    mf.polyline([(720, 820), (750, 850)])
    mf.polyline([(780, 900), (880, 900)])
    pen(1)
    mf.polyline([(640, 760), (700, 820), (960, 820)])
    mf.polyline([(700, 820), (700, 960)])
    # A frame around the whole picture.
    pen(0)
    mf.polyline([(0, 0), (1000, 0), (1000, 1000), (0, 1000), (0, 0)])

    assert mf.polygons == 7 and mf.polylines == 43, (mf.polygons, mf.polylines)
    assert mf.objects == 17
    return mf.bytes()


def write_cpp(path, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    with open(path, "w") as f:
        f.write("// Generated by resources/make_info_wmf.py: the resource \"INFO\" of type \"MF\".\n")
        f.write('#include "resources.h"\n\n')
        f.write("extern const unsigned char InfoMetafile[] = {\n%s\n};\n" % "\n".join(lines))
        f.write("extern const size_t InfoMetafileSize = sizeof InfoMetafile;\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wmf")
    ap.add_argument("--cpp")
    args = ap.parse_args()
    data = draw()
    if args.wmf:
        with open(args.wmf, "wb") as f:
            f.write(data)
    if args.cpp:
        write_cpp(args.cpp, data)


if __name__ == "__main__":
    main()
