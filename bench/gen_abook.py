#!/usr/bin/env python3
# gen_abook.py DIR: the contacts of DIR/CONTACTS.VCF (gen_contacts.py) as a Thunderbird address
# book DIR/abook.sqlite after its schema: each card's vCard (4.0 in Thunderbird; the cards' own
# 3.0 here, which the driver reads alike) and the properties Thunderbird derives from it, for
# bench/contacts.sh.
import os, sqlite3, sys, uuid

d = sys.argv[1]
path = os.path.join(d, "abook.sqlite")
if os.path.exists(path):
    os.remove(path)
db = sqlite3.connect(path)
# The schema the tests' Thunderbird book follows, taken from its SQL.
here = os.path.dirname(os.path.abspath(__file__))
schema = open(os.path.join(here, "../tests/data/abook/thunderbird.sql"), encoding="utf-8").read()
db.executescript("".join(s + ";" for s in schema.split(";")
                         if s.strip().startswith(("CREATE", "PRAGMA user_version"))))
text = open(os.path.join(d, "CONTACTS.VCF"), encoding="utf-8", newline="").read()
rows = []
for i, card in enumerate(text.split("BEGIN:VCARD\r\n")[1:]):
    card = "BEGIN:VCARD\r\n" + card
    uid = str(uuid.UUID(int=i + 1))
    props = dict(l.split(":", 1) for l in card.split("\r\n") if ":" in l and ";" not in l.split(":")[0])
    family, given = card.split("\r\nN:", 1)[1].split(";")[:2]
    mail = card.split("EMAIL;TYPE=INTERNET:", 1)[1].split("\r\n")[0]
    rows += [(uid, "_vCard", card), (uid, "DisplayName", props.get("FN", "")),
             (uid, "FirstName", given), (uid, "LastName", family), (uid, "PrimaryEmail", mail),
             (uid, "LastModifiedDate", str(1704067200 + i))]
db.executemany("INSERT INTO properties VALUES (?, ?, ?)", rows)
db.commit()
db.close()
