#!/usr/bin/env python3
"""gen_csv.py FILE [RECORDS]: a comma-delimited address file of RECORDS lines (default
1,000,000: about 85 MB), CR LF line ends, the first line holding the field names. Texts in
quotes, umlauts in CP437; the same file for the same RECORDS."""

import random
import sys

NAMES = ["Meier", "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Wagner", "Becker",
         "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder",
         "Neumann", "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange"]
FIRST = ["Hans", "Jürgen", "Käthe", "Günther", "Ursula", "Björn", "Sabine", "Peter", "Renate",
         "Jörg", "Anna", "Dieter", "Heike", "Klaus", "Monika", "Stefan", "Ingrid", "Thomas"]
STREETS = ["Hauptstraße", "Lindenweg", "Schloßallee", "Am Mühlbach", "Bahnhofstraße",
           "Gartenstraße", "Kirchgasse", "Goethestraße", "Rosenstraße", "Uferweg"]
CITIES = ["München", "Hamburg", "Regensburg", "Stuttgart", "Nürnberg", "Hannover", "Köln",
          "Frankfurt am Main", "Mainz", "Lindau", "Bremen", "Dresden", "Leipzig", "Kassel"]
FIELDS = "NUMMER,NAME,VORNAME,STRASSE,PLZ,ORT,GEBURT,GUTHABEN"


def rows(records, seed=1):
    rng = random.Random(seed)
    for n in range(1, records):
        yield (n, rng.choice(NAMES), rng.choice(FIRST), "%s %d" % (rng.choice(STREETS), rng.randint(1, 99)),
               "%05d" % rng.randint(1000, 99999), rng.choice(CITIES),
               "%02d.%02d.%d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(1930, 2005)),
               rng.randint(-99999, 999999) / 100)


def main(argv):
    path = argv[1]
    records = int(argv[2]) if len(argv) > 2 else 1000000
    with open(path, "wb") as f:
        f.write(FIELDS.encode("ascii") + b"\r\n")
        chunk = []
        for r in rows(records):
            chunk.append('%d,"%s","%s","%s","%s","%s","%s",%.2f\r\n' % r)
            if len(chunk) == 10000:
                f.write("".join(chunk).encode("cp437"))
                chunk = []
        f.write("".join(chunk).encode("cp437"))


if __name__ == "__main__":
    main(sys.argv)
