#!/bin/sh
# LibreOffice Calc 7.4 (libreoffice-calc-nogui, Debian 12) reads openpyxl.xlsx and writes it
# again as OpenDocument and as its own XLSX; the formula's value is computed by LibreOffice.
set -e
cd "$(dirname "$0")"
profile=$(mktemp -d)
soffice -env:UserInstallation=file://$profile --headless --convert-to ods openpyxl.xlsx
mv openpyxl.ods libreoffice.ods
soffice -env:UserInstallation=file://$profile --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' libreoffice.ods
rm -rf "$profile"
