#!/usr/bin/env bash
# bench/xls.sh BUILDDIR: an Excel 97-2003 workbook of 65,535 rows and its names row (the most
# a BIFF8 sheet holds: 65,536), written by LibreOffice from gen_workbook.py's workbook;
# `datapop dump BIG.XLS --format csv` (opening: the whole workbook read, then every record)
# beside LibreOffice's own conversion of it to CSV (`soffice --headless --convert-to csv`), in
# one hyperfine run, printed as a ratio (ours / LibreOffice), with the largest resident memory
# of ours. RUNS=N.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=65535
runs=${RUNS:-5}
data="$build/bench/data/xls"
datapop="$build/dist/datapop"
for tool in hyperfine soffice /usr/bin/python3; do
  command -v $tool >/dev/null || { echo "xls.sh: $tool is not installed" >&2; exit 1; }
done
[ -e "$build/dist/XLSDRV.DBD" ] || { echo "xls.sh: XLSDRV not built (no libfreexl)" >&2; exit 1; }
mkdir -p "$data"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
if [ ! -s "$data/BIG.XLS" ]; then
  echo "-- writing $records rows with openpyxl, saved as XLS by LibreOffice (once)"
  (cd "$data" && /usr/bin/python3 "$here/gen_workbook.py" big.xlsx "$records" &&
    soffice -env:UserInstallation=file://$profile --headless --convert-to 'xls:MS Excel 97' big.xlsx >/dev/null &&
    mv big.xls BIG.XLS && rm big.xlsx)
fi
json="$data/xls.json"
hyperfine -w 1 -r "$runs" --export-json "$json" \
  "$datapop dump $data/BIG.XLS --format csv" \
  "soffice -env:UserInstallation=file://$profile --headless --convert-to csv --outdir $data/out $data/BIG.XLS" >/dev/null
python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("XLS opened and dumped / LibreOffice to CSV: %.2f (%.3f s vs %.3f s)" % (r[0]["mean"]/r[1]["mean"], r[0]["mean"], r[1]["mean"]))' "$json"
/usr/bin/time -f "%M" -o "$data/rss" "$datapop" dump "$data/BIG.XLS" --format csv >/dev/null
echo "largest resident memory of ours: $(( $(cat "$data/rss") / 1024 )) MB"
