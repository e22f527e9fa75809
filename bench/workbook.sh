#!/usr/bin/env bash
# bench/workbook.sh BUILDDIR: a workbook of 1,000,000 rows (gen_workbook.py, python3-openpyxl),
# `datapop search BIG.XLSX --field Name meier5` (opening: the sheet streamed out of the archive,
# and a search of every row) beside LibreOffice's own conversion of it to CSV
# (`soffice --headless --convert-to csv`), in one hyperfine run, printed as a ratio
# (ours / LibreOffice), with the largest resident memory of ours. RECORDS=N, RUNS=N.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-3}
data="$build/bench/data/workbook"
datapop="$build/dist/datapop"
for tool in hyperfine soffice /usr/bin/python3; do
  command -v $tool >/dev/null || { echo "workbook.sh: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$data"
if [ ! -s "$data/BIG.XLSX" ] || [ "$(cat "$data/records" 2>/dev/null)" != "$records" ]; then
  echo "-- writing $records rows with openpyxl (takes a while once)"
  (cd "$data" && /usr/bin/python3 "$here/gen_workbook.py" BIG.XLSX "$records")
  echo "$records" >"$data/records"
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
json="$data/workbook.json"
hyperfine -w 1 -r "$runs" --export-json "$json" \
  "$datapop search $data/BIG.XLSX --field Name meier5" \
  "soffice -env:UserInstallation=file://$profile --headless --convert-to csv --outdir $data/out $data/BIG.XLSX" >/dev/null
python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("XLSX opened and searched / LibreOffice to CSV: %.2f (%.2f s vs %.2f s)" % (r[0]["mean"]/r[1]["mean"], r[0]["mean"], r[1]["mean"]))' "$json"
/usr/bin/time -f "%M" -o "$data/rss" "$datapop" search "$data/BIG.XLSX" --field Name meier5 >/dev/null
echo "largest resident memory of ours: $(( $(cat "$data/rss") / 1024 )) MB"
