"""CSV dialects written by Python's csv module (3.11): line ends, a BOM, no final line end."""
import csv

ROWS = [
    ["Name", "City", "Note"],
    ["Müller", "Bonn, Germany", 'He said "hi", then left'],
    ["Smith", "Köln", "line one\r\nline two"],
    ["Lee", "Am Markt; 3", ""],
]


def write(name, encoding="utf-8", **kw):
    with open(name, "w", newline="", encoding=encoding) as out:
        csv.writer(out, **kw).writerows(ROWS)


write("py_crlf.csv")
write("py_cr.csv", lineterminator="\r")
write("py_bom.csv", encoding="utf-8-sig")
write("py_pipe.csv", delimiter="|", lineterminator="\n")
with open("py_crlf.csv", "rb") as f:
    data = f.read()
with open("py_noend.csv", "wb") as f:
    f.write(data[:-2])
