#!/usr/bin/env python3
"""make_samples.py OUTDIR: writes the fictional address database (people.py) in every format
that has a writer, samples/writers/<format>.py with a function write(outdir, people)."""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import people  # noqa: E402


def writers():
    folder = os.path.join(HERE, "writers")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py") and not name.startswith("_"):
            found = importlib.util.spec_from_file_location("writer_" + name[:-3],
                                                          os.path.join(folder, name))
            module = importlib.util.module_from_spec(found)
            found.loader.exec_module(module)
            yield name[:-3], module


def main(argv):
    if len(argv) != 2:
        print("usage: make_samples.py OUTDIR", file=sys.stderr)
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, module in writers():
        module.write(outdir, people.PEOPLE)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
