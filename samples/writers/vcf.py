"""ADRESSEN.VCF: the people as vCard 3.0 cards (UTF-8, CR LF), as an address book exports them:
N, FN, one home address, the birthday, and the number and balance as a note."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _text(value):
    return (value.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;")
            .replace("\n", "\\n"))


def card(p):
    lines = ["BEGIN:VCARD", "VERSION:3.0",
             "N:%s;%s;;;" % (_text(p.name), _text(p.vorname)),
             "FN:%s %s" % (_text(p.vorname), _text(p.name)),
             "ADR;TYPE=HOME:;;%s;%s;;%s;" % (_text(p.strasse), _text(p.ort), _text(p.plz)),
             "BDAY:%s" % p.geburt.isoformat(),
             "NOTE:Nr. %d\\, Guthaben %.2f" % (p.nummer, p.guthaben),
             "END:VCARD"]
    return "".join(line + "\r\n" for line in lines)


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.VCF"), "w", encoding="utf-8", newline="") as f:
        f.write("".join(card(p) for p in people))
