#!/usr/bin/python3
# gen_workbook.py FILE N: a workbook of N rows of people (name, first name, street, zip, city,
# amount with two decimals, a date) written by python3-openpyxl in its streaming mode.
import datetime, random, sys
import openpyxl
from openpyxl.cell import WriteOnlyCell

path, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(3)
names = ["Meier", "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Wagner", "Becker"]
given = ["Hans", "Jürgen", "Anna", "Eva", "Paul", "Maria", "Peter", "Ursula"]
cities = ["Köln", "Bonn", "Düsseldorf", "Berlin", "München"]
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Kunden")
ws.append(["Name", "Vorname", "Strasse", "PLZ", "Ort", "Betrag", "Geboren"])
start = datetime.date(1940, 1, 1)
for i in range(n):
    amount = WriteOnlyCell(ws, value=rnd.randint(-10000, 1000000) / 100)
    amount.number_format = "#,##0.00"
    born = WriteOnlyCell(ws, value=start + datetime.timedelta(days=rnd.randint(0, 25000)))
    born.number_format = "DD.MM.YYYY"
    ws.append([rnd.choice(names) + str(i % 1000), rnd.choice(given),
               "Hauptstraße %d" % rnd.randint(1, 200), "%05d" % rnd.randint(1000, 99999),
               rnd.choice(cities), amount, born])
wb.save(path)
