// Writes xlsx.slk, xlsx.dif and xlsx.wrk (Lotus WK1) with the `xlsx` npm package (0.18.5):
//   npm install xlsx@0.18.5 && node make_xlsx.js
const XLSX = require('xlsx');
const rows = [
  ['Name', 'Vorname', 'Strasse', 'Ort', 'Nummer', 'Betrag'],
  ['Meier', 'Anna', 'Hauptstr. 1', 'Bonn', 17, 12.5],
  ['Schmidt', null, 'Am Markt; 3', 'Köln', 2048, -3.25],
  ['Lee', 'Jörg', 'Say "hi" Weg 4', 'Berlin', 0, 1000000],
  ['Obermeier', 'Karl', 'Lange Strasse ' + 'X'.repeat(90), 'Ulm', 65535, 0.1],
];
const ws = XLSX.utils.aoa_to_sheet(rows);
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, ws, 'Adressen');
XLSX.writeFile(wb, 'xlsx.slk', {bookType: 'sylk'});
XLSX.writeFile(wb, 'xlsx.dif', {bookType: 'dif'});
XLSX.writeFile(wb, 'xlsx.wrk', {bookType: 'wk1'});
