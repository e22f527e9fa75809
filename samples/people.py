"""The fictional address database every sample writer writes.

All people, streets and numbers are made up. Text is held as Unicode here; writers encode it
to the DOS character set (CP437) that the data files carry. The surnames Meier, Meierhof,
Obermeier, Maier, Mayer, Meyer, Müller and Schmidt are there so that a prefix search ("Meier"),
a substring search ("*meier") and a phonetic search ("#Meier") each find a different set.
"""

import datetime
from collections import namedtuple

Person = namedtuple("Person", "nummer name vorname strasse plz ort geburt guthaben")

# Field names as the table formats store them (upper case, at most 10 characters).
FIELDS = ("NUMMER", "NAME", "VORNAME", "STRASSE", "PLZ", "ORT", "GEBURT", "GUTHABEN")

_ROWS = [
    # name, first name, street, zip, city, birth date, balance
    ("Meier", "Hans", "Hauptstraße 12", "80331", "München", (1950, 3, 14), 1250.50),
    ("Meierhof", "Gisela", "Lindenweg 3", "20095", "Hamburg", (1962, 11, 2), 310.00),
    ("Obermeier", "Jürgen", "Schloßallee 7", "93047", "Regensburg", (1971, 6, 30), -45.20),
    ("Maier", "Käthe", "Am Mühlbach 21", "70173", "Stuttgart", (1945, 1, 8), 0.00),
    ("Mayer", "Günther", "Bahnhofstraße 5", "90402", "Nürnberg", (1958, 9, 19), 87.65),
    ("Meyer", "Ursula", "Gartenstraße 44", "30159", "Hannover", (1966, 4, 25), 1999.99),
    ("Müller", "Björn", "Kirchgasse 2", "50667", "Köln", (1980, 12, 31), 12.50),
    ("Schmidt", "Sabine", "Goethestraße 18", "60311", "Frankfurt am Main", (1975, 7, 4), 640.00),
    ("Schmitt", "Peter", "Rosenstraße 9", "55116", "Mainz", (1969, 2, 28), 75.00),
    ("Schmid", "Renate", "Uferweg 1", "88131", "Lindau", (1953, 8, 16), 3200.10),
    ("Möller", "Jörg", "Deichstraße 30", "28195", "Bremen", (1984, 5, 12), 5.05),
    ("Mueller", "Anna", "Feldweg 6", "01067", "Dresden", (1990, 10, 3), 450.75),
    ("Weiß", "Dieter", "Weißenburger Straße 15", "81667", "München", (1948, 6, 6), 220.00),
    ("Groß", "Heike", "Marktplatz 1", "04109", "Leipzig", (1972, 3, 21), 1000.00),
    ("Fuß", "Klaus", "Sonnenstraße 8", "79098", "Freiburg im Breisgau", (1961, 9, 9), 33.33),
    ("Köhler", "Monika", "Ahornweg 17", "34117", "Kassel", (1957, 12, 24), 780.40),
    ("Bäcker", "Stefan", "Brückenstraße 4", "99084", "Erfurt", (1979, 1, 15), 66.00),
    ("Schäfer", "Ingrid", "Wiesenweg 11", "66111", "Saarbrücken", (1944, 7, 27), 150.00),
    ("Krüger", "Thomas", "Hafenstraße 23", "18055", "Rostock", (1968, 11, 11), 2500.00),
    ("Hoffmann", "Erika", "Bergstraße 2", "69117", "Heidelberg", (1952, 2, 29), 410.90),
    ("Wagner", "Wolfgang", "Lessingstraße 13", "53111", "Bonn", (1963, 5, 1), 95.00),
    ("Becker", "Jutta", "Parkallee 40", "24103", "Kiel", (1977, 8, 8), 1.00),
    ("Schulz", "Horst", "Eichendorffweg 5", "39104", "Magdeburg", (1949, 10, 17), 875.25),
    ("Neumann", "Brigitte", "Talstraße 19", "66424", "Homburg", (1959, 4, 4), 300.00),
    ("Schwarz", "Uwe", "Schillerplatz 3", "72070", "Tübingen", (1970, 12, 1), 42.00),
    ("Zimmermann", "Doris", "Friedhofstraße 7", "47051", "Duisburg", (1955, 6, 18), 560.60),
    ("Braun", "Rüdiger", "Hügelweg 10", "33602", "Bielefeld", (1982, 9, 27), 0.99),
    ("Hartmann", "Elfriede", "Mühlenstraße 26", "26122", "Oldenburg", (1939, 3, 3), 7300.00),
    ("Lange", "Götz", "Kastanienallee 14", "10435", "Berlin", (1986, 7, 7), 18.80),
    ("Krause", "Lieselotte", "Dorfstraße 1", "17489", "Greifswald", (1942, 1, 30), 240.00),
    ("Jäger", "Matthias", "Waldstraße 33", "76133", "Karlsruhe", (1974, 10, 10), 1234.56),
    ("Öztürk", "Ayla", "Steinweg 8", "44135", "Dortmund", (1988, 2, 14), 50.00),
    ("Lößl", "Franziska", "Obere Gasse 2", "94032", "Passau", (1991, 11, 23), 9.90),
    ("Vogel", "Ernst", "Am Gänsemarkt 6", "37073", "Göttingen", (1947, 5, 20), 610.00),
    ("Meiners", "Frauke", "Strandweg 12", "26382", "Wilhelmshaven", (1965, 8, 31), 130.30),
    ("Maierhofer", "Sepp", "Almweg 4", "83471", "Berchtesgaden", (1951, 12, 6), 890.00),
]

PEOPLE = [
    Person(1001 + i, n, v, s, p, o, datetime.date(*g), b)
    for i, (n, v, s, p, o, g, b) in enumerate(_ROWS)
]


def oem(text):
    """Text in the DOS character set; characters CP437 lacks become '?'."""
    return text.encode("cp437", errors="replace")
