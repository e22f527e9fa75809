#!/usr/bin/env bash
# bench/contacts.sh BUILDDIR: opening and searching contacts, `datapop search FILE --field FAMILY
# meier` over a vCard file beside the same contacts as a CSV file (CSVDRV.DBD), in one hyperfine
# run, printed as a ratio (vCard / CSV). Both are measured twice: opening again (the CSV
# driver's index file and the vCard driver's kept table up to date) and the first opening
# (neither there: removed before every run), with a cache folder of the benchmark's own.
# Both sides print every hit into a pipe. The same contacts in a Thunderbird address book
# (gen_abook.py) are opened by MAILBOOK beside the CSV file: it keeps no table, every opening
# reads the book. RECORDS=N (default 100,000), RUNS=N.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-100000}
runs=${RUNS:-20}
data="$build/bench/data/contacts"
datapop="$build/dist/datapop"
export XDG_CACHE_HOME="$data/cache"
kept="$XDG_CACHE_HOME/datapop"
for tool in hyperfine python3; do
  command -v $tool >/dev/null || { echo "contacts.sh: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$data"
if [ ! -s "$data/CONTACTS.VCF" ] || [ "$(cat "$data/records" 2>/dev/null)" != "$records" ]; then
  python3 "$here/gen_contacts.py" "$data" "$records"
  python3 "$here/gen_abook.py" "$data"
  echo "$records" >"$data/records"
fi
vcf="$data/CONTACTS.VCF"
csv="$data/CONTACTS.CSV"
abook="$data/abook.sqlite"
[ -s "$abook" ] || python3 "$here/gen_abook.py" "$data"
cat "$vcf" "$csv" "$abook" >/dev/null
echo "-- $records contacts: vCard $(($(stat -c %s "$vcf") / 1000)) KB, CSV $(($(stat -c %s "$csv") / 1000)) KB," \
  "$("$datapop" search "$vcf" --field FAMILY meier | wc -l) hits"
ratio() { # json i j: mean of command i / mean of command j
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; i,j=int(sys.argv[2]),int(sys.argv[3]); print("%.2f" % (r[i]["mean"]/r[j]["mean"]), "(%.1f ms vs %.1f ms)" % (r[i]["mean"]*1e3, r[j]["mean"]*1e3))' "$@"
}
json="$data/contacts.json"
"$datapop" search "$csv" --field FAMILY meier >/dev/null
"$datapop" search "$vcf" --field FAMILY meier >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
hyperfine -N -w 3 -r "$runs" --export-json "$json" \
  "$datapop search $vcf --field FAMILY meier" \
  "$datapop search $csv --field FAMILY meier" >/dev/null
echo "vCard / CSV opened again (kept table and index file up to date): $(ratio "$json" 0 1)"
hyperfine -w 3 -r "$runs" --export-json "$json" \
  "rm -f $kept/vcf-*; $datapop search $vcf --field FAMILY meier | cat >/dev/null" \
  "rm -f $kept/*.NBX; $datapop search $csv --field FAMILY meier | cat >/dev/null" >/dev/null
echo "vCard / CSV first opening (no kept table, no index file): $(ratio "$json" 0 1)"
hyperfine -N -w 3 -r "$runs" --export-json "$json" \
  "$datapop search $abook --driver MAILBOOK --field FAMILY meier" \
  "$datapop search $csv --field FAMILY meier" >/dev/null
echo "Thunderbird address book / CSV (index file up to date): $(ratio "$json" 0 1)"
