#!/usr/bin/env bash
# bench/sql.sh BUILDDIR: `datapop search` over 1,000,000 rows of an SQLite table and of a
# PostgreSQL table, each beside the database's own unindexed query for the same rows, in one
# hyperfine run, printed as a ratio (ours / reference):
#   datapop search FILE.sqlite --field NAME meier   vs  sqlite3 FILE "SELECT ... LIKE 'meier%'"
#   datapop search FILE.pgq --field NAME meier      vs  psql -c "SELECT ... ILIKE 'meier%'"
# Both sides print every hit into a pipe. The rows are the search benchmark's names
# (search_data.py); the PostgreSQL server is started for the run in BUILDDIR/bench/data/sql and
# stopped at the end (as the postgres account when run as root). RECORDS=N for smaller runs.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-5}
data="$build/bench/data/sql"
datapop="$build/dist/datapop"
for tool in hyperfine python3 sqlite3 psql; do
  command -v $tool >/dev/null || { echo "sql.sh: $tool is not installed" >&2; exit 1; }
done
pgbin=$(ls -d /usr/lib/postgresql/*/bin | tail -n 1)
mkdir -p "$data"

if [ ! -s "$data/NAME.COL" ] || [ "$(cat "$data/records" 2>/dev/null)" != "$records" ]; then
  echo "-- writing $records records (takes a while once)"
  python3 "$here/search_data.py" "$data" "$records"
  rm -f "$data/SEARCH.TXT" "$data/SEARCH.DBF" "$data/SEARCH.NBX" "$data/kunden.sqlite"
  echo "$records" >"$data/records"
fi
# The names as a database holds them: UTF-8 (the export is in the DOS character set).
[ -s "$data/NAME.UTF8" ] || iconv -f CP437 -t UTF-8 "$data/NAME.COL" >"$data/NAME.UTF8"
if [ ! -s "$data/kunden.sqlite" ]; then
  sqlite3 "$data/kunden.sqlite" "CREATE TABLE kunden(nr INTEGER PRIMARY KEY, name TEXT);" \
    "CREATE TABLE kunden_in(name TEXT);" \
    ".import $data/NAME.UTF8 kunden_in" "INSERT INTO kunden(name) SELECT * FROM kunden_in;" \
    "DROP TABLE kunden_in;" "VACUUM;"
fi

# The server: a scratch cluster on a Unix socket in the data folder.
as=""
pg="$data/pg"
if [ "$(id -u)" = 0 ]; then as="runuser -u postgres --"; fi
rm -rf "$pg"
mkdir -p "$pg"
[ -n "$as" ] && chown postgres "$pg"
$as "$pgbin/initdb" -A trust -U postgres -E UTF8 --locale=C.UTF-8 -D "$pg/db" >/dev/null
$as "$pgbin/pg_ctl" -w -s -D "$pg/db" -l "$pg/log" -o "-k $pg -c listen_addresses='' -p 5434" start
trap '$as "$pgbin/pg_ctl" -w -s -m fast -D "$pg/db" stop' EXIT
psql=(psql -X -q -h "$pg" -p 5434 -U postgres -d postgres)
"${psql[@]}" -c "CREATE TABLE kunden(nr integer PRIMARY KEY, name text)"
awk '{print NR "\t" $0}' "$data/NAME.UTF8" | "${psql[@]}" -c "COPY kunden FROM STDIN"
"${psql[@]}" -c "VACUUM ANALYZE kunden"
printf 'host = %s\nport = 5434\ndbname = postgres\nuser = postgres\ntable = kunden\n' "$pg" >"$data/kunden.pgq"

ratio() { # json: mean of command 0 / mean of command 1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.2f" % (r[0]["mean"]/r[1]["mean"]), "(%.0f ms vs %.0f ms)" % (r[0]["mean"]*1e3, r[1]["mean"]*1e3))' "$1"
}

# The search ignores case, as SQLite's LIKE does and PostgreSQL's ILIKE.
query="SELECT nr, name FROM kunden WHERE name LIKE 'meier%'"
hits=$("$datapop" search "$data/kunden.sqlite" --field NAME meier | wc -l)
echo "-- $records rows, $hits hits for 'meier'"
hyperfine -N --output=pipe --warmup 1 --runs "$runs" --export-json "$data/sqlite.json" \
  -n "datapop search sqlite" "$datapop search $data/kunden.sqlite --field NAME meier" \
  -n "sqlite3" "sqlite3 $data/kunden.sqlite \"$query\"" >/dev/null
echo "sqlite:     datapop search / sqlite3 LIKE: $(ratio "$data/sqlite.json")"
hyperfine --output=pipe --warmup 1 --runs "$runs" --export-json "$data/pg.json" \
  -n "datapop search pgq" "$datapop search $data/kunden.pgq --field NAME meier" \
  -n "psql" "${psql[*]} -A -t -c \"${query/LIKE/ILIKE}\"" >/dev/null
echo "postgresql: datapop search / psql LIKE:    $(ratio "$data/pg.json")"
