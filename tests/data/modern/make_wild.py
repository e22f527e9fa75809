"""CSV as it is found: files Python's csv module (3.11) writes for data sets. A ragged file (the
names line shorter than the rows, blank lines between, values with blanks in front) and tab
separated UTF-16LE without a byte-order mark (Python's "utf-16-le" writes none)."""
import csv

RAGGED = [
    ["id", "zip", "city", "note"],
    ["1", " 08075", "Bonn", "a", "x1", "x2"],
    [],
    ["2", " 01067", "Dresden", "b, c", "y1", "y2", "y3"],
    ["3", "50667"],
    [],
]
with open("py_ragged.csv", "w", newline="", encoding="utf-8") as out:
    csv.writer(out).writerows(RAGGED)

UTF16 = [
    ["Name", "Stadt", "Notiz"],
    ["Müller", "Köln", "Straße 1"],
    ["Øster", "Århus", "line one\nline two"],
    ["Γιώργος", "Αθήνα", ""],
]
with open("py_utf16le.txt", "w", newline="", encoding="utf-16-le") as out:
    csv.writer(out, delimiter="\t", lineterminator="\r\n").writerows(UTF16)
