#!/usr/bin/python3
# Writes pysal_bycolumn.wk1 with python3-libpysal's WK1 writer (Debian python3-libpysal 4.7),
# which stores the cells of a weights matrix column by column, and pysal_bycolumn.expect:
# libpysal reading the file back, one row of the full matrix a line, tab-separated, each
# number as a worksheet shows it in general format.
import os
import libpysal

os.chdir(os.path.dirname(os.path.abspath(__file__)))
w = libpysal.weights.lat2W(4, 3)  # 12 regions of a 4 x 3 lattice, rook neighbours
f = libpysal.io.open("pysal_bycolumn.wk1", "w")
f.write(w)
f.close()
full, _ = libpysal.io.open("pysal_bycolumn.wk1").read().full()
with open("pysal_bycolumn.expect", "w") as out:
    for row in full:
        out.write("\t".join("%.15g" % v for v in row) + "\n")
