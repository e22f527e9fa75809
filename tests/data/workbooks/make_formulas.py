#!/usr/bin/python3
# formulas.xlsx: formulas without stored results (openpyxl computes none), for a program that
# computes them on saving: an error, a text, a boolean, a number and a date; the 1904 dates.
import datetime
import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws.title = "Formeln"
ws.append(["Art", "Wert"])
ws.append(["Fehler", "=1/0"])
ws.append(["Text", '="Meier"&" "&"Hans"'])
ws.append(["Wahr", "=1<2"])
ws.append(["Zahl", "=2/8"])
ws.cell(row=5, column=2).number_format = "0.00%"
ws.append(["Datum", datetime.date(2024, 2, 29)])
ws.cell(row=6, column=2).number_format = "YYYY-MM-DD"
wb.save("formulas.xlsx")
