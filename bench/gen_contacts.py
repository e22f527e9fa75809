#!/usr/bin/env python3
# gen_contacts.py DIR N: N contacts as a vCard 3.0 file CONTACTS.VCF and the same values as a
# CSV file CONTACTS.CSV (the vCard driver's field names as its first row), for bench/contacts.sh.
import csv, os, random, sys

d, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(28)
family = ["Meier", "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Wagner", "Becker",
          "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf", "Schröder", "Neumann"]
given = ["Hans", "Jürgen", "Anna", "Eva", "Paul", "Maria", "Peter", "Ursula", "Klaus", "Sabine"]
cities = [("50667", "Köln"), ("53113", "Bonn"), ("40213", "Düsseldorf"), ("10115", "Berlin")]
streets = ["Hauptstraße", "Domstraße", "Am Weiher", "Rheinweg", "Lindenallee"]
fields = ["FN", "FAMILY", "GIVEN", "ORG", "STREET", "ZIP", "CITY", "EMAIL1", "TEL1", "NOTE"]

def esc(v):
    return v.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;").replace("\n", "\\n")

with open(os.path.join(d, "CONTACTS.VCF"), "w", newline="") as v, \
     open(os.path.join(d, "CONTACTS.CSV"), "w", newline="") as c:
    w = csv.writer(c)
    w.writerow(fields)
    for i in range(n):
        fam = rnd.choice(family) + ("" if i % 3 else "-" + rnd.choice(family))
        giv = rnd.choice(given)
        zip_, city = rnd.choice(cities)
        street = "%s %d" % (rnd.choice(streets), rnd.randint(1, 200))
        org = "Firma %d GmbH, Vertrieb" % rnd.randint(1, 5000)
        mail = "%s.%s%d@example.de" % (giv.lower(), fam.lower(), i)
        tel = "+49 221 %07d" % rnd.randint(0, 9999999)
        note = "Kunde seit %d" % rnd.randint(1980, 2026)
        fn = giv + " " + fam
        w.writerow([fn, fam, giv, org, street, zip_, city, mail, tel, note])
        v.write("BEGIN:VCARD\r\nVERSION:3.0\r\n"
                "N:%s;%s;;;\r\nFN:%s\r\nORG:%s\r\n"
                "ADR;TYPE=WORK:;;%s;%s;;%s;\r\nEMAIL;TYPE=INTERNET:%s\r\n"
                "TEL;TYPE=WORK,VOICE:%s\r\nNOTE:%s\r\nEND:VCARD\r\n"
                % (esc(fam), esc(giv), esc(fn), esc(org), esc(street), esc(city), zip_, mail, tel,
                   esc(note)))
