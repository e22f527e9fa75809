// Writes xlsx.dbf with the npm package "xlsx" (SheetJS, XLSX.writeFile with bookType "dbf")
// and xlsx.expect, the values given to it (see README.md). Run with the package installed
// elsewhere:  cd /tmp && npm install xlsx && TZ=UTC NODE_PATH=/tmp/node_modules node make_xlsx.js
// Its header length is 296 + 32 x fields: a 263-byte area follows the 0x0D terminator.
const fs = require("fs");
const path = require("path");
const XLSX = require("xlsx");

const header = ["NAME", "VORNAME", "STRASSE", "PLZ", "ORT", "GEBURT", "NUMMER"];
const rows = [
  ["Schmidt", "Sabine", "Goethestrasse 18", "60311", "Frankfurt", new Date(Date.UTC(1975, 6, 4)), 1008],
  ["Meyer", "Ursula", "Gartenstrasse 44", "30159", "Hannover", new Date(Date.UTC(1966, 3, 25)), 1006],
  ["Mayer", "Guenther", "Bahnhofstrasse 5", "90402", "Nuernberg", new Date(Date.UTC(1958, 8, 19)), 1005],
  ["Obermeier", "", "Schlossallee 7", "93047", "Regensburg", new Date(Date.UTC(2001, 0, 1)), 1003],
];

const ws = XLSX.utils.aoa_to_sheet([header, ...rows], { cellDates: true });
// NUMMER as a dBase numeric field of width 6 (the package's default for numbers is binary).
ws["!cols"] = [{}, {}, {}, {}, {}, {}, { DBF: { type: "N", len: 6, dec: 0 } }];
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, ws, "ADRESSEN");
XLSX.writeFile(wb, path.join(__dirname, "xlsx.dbf"), { bookType: "dbf" });

const two = (n) => String(n).padStart(2, "0");
const lines = [header.join("\t")];
for (const r of rows) {
  const d = r[5];
  const date = `${two(d.getUTCDate())}.${two(d.getUTCMonth() + 1)}.${d.getUTCFullYear()}`;
  lines.push([r[0], r[1], r[2], r[3], r[4], date, String(r[6])].join("\t"));
}
fs.writeFileSync(path.join(__dirname, "xlsx.expect"), lines.join("\n") + "\n");
