"""ADRESSEN.SQLITE: the people as one table of an SQLite database, written through Python's
sqlite3 module (the system's libsqlite3). Text is stored as UTF-8, as every SQLite file holds
it; dates as ISO text, the balance as a real."""

import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS  # noqa: E402


def write(outdir, people):
    path = os.path.join(outdir, "ADRESSEN.SQLITE")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE adressen (NUMMER INTEGER PRIMARY KEY, NAME TEXT, VORNAME TEXT,"
               " STRASSE TEXT, PLZ TEXT, ORT TEXT, GEBURT TEXT, GUTHABEN REAL)")
    assert len(FIELDS) == 8
    db.executemany("INSERT INTO adressen VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   [(p.nummer, p.name, p.vorname, p.strasse, p.plz, p.ort,
                     p.geburt.isoformat(), p.guthaben) for p in people])
    db.commit()
    db.close()
