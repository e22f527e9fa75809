#!/usr/bin/python3
# Writes openpyxl.xlsx through python3-openpyxl (Debian 12: 3.0.9): two sheets, the first with
# texts (shared strings), numbers in number formats, dates and times, booleans, an empty cell,
# an empty row between rows, a merged range and a formula.
import datetime
import openpyxl

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Kunden"
ws.append(["Name", "Ort", "Betrag", "Anteil", "Geboren", "Termin", "Aktiv", "Menge", "Notiz"])
rows = [
    ["Hans Meier", "Köln", 1234.5, 0.125, datetime.date(1961, 4, 23),
     datetime.datetime(2024, 3, 1, 14, 30), True, 1500000, "erste\nzweite Zeile"],
    ["Jürgen Müller", None, -7.25, 1, datetime.date(1999, 12, 31),
     datetime.datetime(2024, 12, 24, 9, 5), False, 0, None],
    None,  # an empty row between two with values
    ["Ana Yılmaz", "Berlin", 0.1 + 0.2, 0.3333, datetime.date(2000, 2, 29),
     datetime.datetime(2000, 1, 1, 0, 0), True, 42, "Komma, Semikolon; \"Quote\""],
]
formats = {3: "#,##0.00", 4: "0.0%", 5: "DD.MM.YYYY", 6: "YYYY-MM-DD HH:MM", 8: "#,##0"}
for r, values in enumerate(rows, start=2):
    if values is None:
        continue
    for c, v in enumerate(values, start=1):
        cell = ws.cell(row=r, column=c, value=v)
        if c in formats:
            cell.number_format = formats[c]
ws.cell(row=6, column=1, value="Zusammen")
ws.cell(row=6, column=3, value="=SUM(C2:C5)").number_format = "#,##0.00"
ws.merge_cells("A7:C7")
ws.cell(row=7, column=1, value="Verbunden über drei Spalten")
ws2 = wb.create_sheet("Lieferanten")
ws2.append(["Firma", "PLZ"])
ws2.append(["Stadtwerke Bonn", "53111"])
wb.save("openpyxl.xlsx")
