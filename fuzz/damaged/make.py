#!/usr/bin/env python3
"""Writes the damaged inputs of this folder: small files whose headers claim far more than they
hold. Each must open (or be refused) and read in the time its size allows. The F&A, native and
dBase ones are the fuzz seeds with their record count overwritten. (The 40,000-field lines are
made by the comma and CSV driver tests themselves.) The files this script does not write are
fuzzer findings kept as found: Open Access files whose count outruns their slots, a UTF-16
CSV file whose conversion stopped an odd byte before its end, and an Excel workbook of 7 KB
with a cell in row 65,535 (more records than bytes, were empty rows all records)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "..", "corpus")


def write(lib, name, data):
    os.makedirs(os.path.join(HERE, lib), exist_ok=True)
    with open(os.path.join(HERE, lib, name), "wb") as f:
        f.write(data)


def patched(lib, seed, offset, fmt, value):
    data = bytearray(open(os.path.join(SEEDS, lib, seed), "rb").read())
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


# SYLK: a B record of 100 million rows in 31 bytes, and one of 2147483646.
write("CELLDRV", "rows100m.slk", b"ID;P\r\nB;Y100000000;X1\r\nC;K1\r\nE\r\n")
write("CELLDRV", "rowsmax.slk", b"ID;P\r\nB;Y2147483646;X2\r\nC;Y1;X1;K\"a\"\r\nE\r\n")
# DIF: TUPLES 2147483646 and VECTORS 65535 over one tuple.
write("INTERDRV", "tuplesmax.dif",
      b"TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,65535\r\n\"\"\r\nTUPLES\r\n0,2147483646\r\n\"\"\r\n"
      b"DATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"x\"\r\n-1,0\r\nEOD\r\n")
# dBase: 1.7 billion records claimed by a table of a few records.
write("DBFDRV", "count1700m.dbf", patched("DBFDRV", "three.dbf", 4, "<I", 1700000000))
# Native format: a record count of 0xFFFFFFFF.
write("INTERNAL", "countmax.zeb", patched("INTERNAL", "adressen.zeb", 2, "<I", 0xFFFFFFFF))
# F&A: block 1's record count (block table at 512 x the word at 0xA6) set to 2^31 - 1.
dtf = bytearray(open(os.path.join(SEEDS, "DTFDRV", "adressen.dtf"), "rb").read())
table = struct.unpack_from("<H", dtf, 0xA6)[0] * 512
block1 = struct.unpack_from("<H", dtf, table + 4)[0] * 64
struct.pack_into("<I", dtf, block1 + 11, 0x7FFFFFFF)
write("DTFDRV", "count2g.dtf", bytes(dtf))
