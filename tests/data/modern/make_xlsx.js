// Writes xlsx_nolabel.wk1 (numbers only, no label row) and xlsx_bom.csv (UTF-8 with a byte-order
// mark) with the `xlsx` npm package (0.18.5):
//   npm install xlsx@0.18.5 && node make_xlsx.js
const XLSX = require('xlsx');
const numbers = [[1, 2.5, 30], [4, -5, 600], [7, 8, 9.25]];
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(numbers), 'Zahlen');
XLSX.writeFile(wb, 'xlsx_nolabel.wk1', {bookType: 'wk1'});
const people = [['Name', 'City'], ['Müller', 'Bonn, Germany'], ['Lee', 'Say "hi"']];
const wb2 = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb2, XLSX.utils.aoa_to_sheet(people), 'People');
XLSX.writeFile(wb2, 'xlsx_bom.csv', {bookType: 'csv', bom: true});
