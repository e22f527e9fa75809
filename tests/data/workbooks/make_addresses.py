#!/usr/bin/python3
# Writes addresses.xlsx through python3-openpyxl (Debian 12: 3.0.9): an address list as an
# office keeps one, a header row, "meier" at the beginning of one name (Hans Meier), inside
# another and at a word of a street (both rank below it), postcodes as numbers.
import openpyxl

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Adressen"
ws.append(["NAME", "VORNAME", "STRASSE", "PLZ", "ORT"])
ws.append(["Obermeier", "Jürgen", "Schlossallee 7", 93047, "Regensburg"])
ws.append(["Schmidt", "Anna", "Am Meierweg 1", 50677, "Köln"])
ws.append(["Meier", "Hans", "Hauptstraße 12", 80331, "München"])
wb.save("addresses.xlsx")
