#!/usr/bin/python3
# Writes inline.xlsx byte by byte with Python's zipfile (an extra case: openpyxl and LibreOffice
# write shared strings only): inline strings with rich runs, cells and rows without r=, the
# 1904 date system, built-in number formats (14, 10, 22, 49) given by id alone, an error
# value, a string formula result and an _x000D_ escape.
import zipfile

files = {
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?>'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<workbookPr date1904="1"/><sheets><sheet name="Daten" sheetId="7" r:id="rIdX"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rIdX" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
        'Target="/xl/worksheets/daten.xml"/></Relationships>',
    "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?>'
        '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="10"/>'
        '<xf numFmtId="22"/><xf numFmtId="49"/></cellXfs></styleSheet>',
    "xl/worksheets/daten.xml": '<?xml version="1.0" encoding="UTF-8"?>'
        '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>'
        '<x:row><x:c t="inlineStr"><x:is><x:t>Text</x:t></x:is></x:c><x:c t="inlineStr"><x:is><x:t>Datum</x:t></x:is></x:c>'
        '<x:c t="inlineStr"><x:is><x:t>Anteil</x:t></x:is></x:c><x:c t="inlineStr"><x:is><x:t>Zeit</x:t></x:is></x:c>'
        '<x:c t="inlineStr"><x:is><x:t>Fehler</x:t></x:is></x:c></x:row>'
        '<x:row><x:c t="inlineStr"><x:is><x:r><x:t>fett </x:t></x:r><x:r><x:t xml:space="preserve">und  dünn</x:t></x:r></x:is></x:c>'
        '<x:c s="1"><x:v>0</x:v></x:c><x:c s="2"><x:v>0.0425</x:v></x:c><x:c s="3"><x:v>45000.75</x:v></x:c>'
        '<x:c t="e"><x:v>#DIV/0!</x:v></x:c></x:row>'
        '<x:row r="4"><x:c r="A4" t="str"><x:f>A2&amp;"!"</x:f><x:v>Zeile_x000D_\nzwei</x:v></x:c>'
        '<x:c r="E4" s="4"><x:v>17</x:v></x:c></x:row>'
        '</x:sheetData></x:worksheet>',
}
with zipfile.ZipFile("inline.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in files.items():
        z.writestr(name, text)
