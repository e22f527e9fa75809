#!/usr/bin/python3
"""Writes shapelib.dbf with shapelib's command-line tools dbfcreate and dbfadd (Debian package
shapelib) and shapelib.expect, the values given to the tools (see README.md). dbfadd stores its
arguments' bytes as they come, so the text is handed over in CP437."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [
    ("Müller", "München", "1001", "1250.50"),
    ("Meierhof", "Köln", "1002", "-3.25"),
    ("Straßburger", "Fürth", "1003", "0.00"),
    ("A", "", "1004", "7.00"),
]


def main():
    path = os.path.join(HERE, "shapelib.dbf")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["dbfcreate", path, "-s", "NAME", "20", "-s", "ORT", "15",
                    "-n", "NUMMER", "6", "0", "-n", "BETRAG", "10", "2"], check=True)
    for row in ROWS:
        subprocess.run([b"dbfadd", path.encode()] + [v.encode("cp437") for v in row], check=True)
    with open(os.path.join(HERE, "shapelib.expect"), "wb") as f:
        f.write(b"NAME\tORT\tNUMMER\tBETRAG\n")
        for row in ROWS:
            f.write(("\t".join(row) + "\n").encode("cp437"))


if __name__ == "__main__":
    main()
