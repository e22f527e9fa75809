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
    "DROP TABLE kunden_in;" "CREATE VIEW kunden_v AS SELECT nr, name FROM kunden;" \
    "CREATE TABLE kunden_k(nr INTEGER PRIMARY KEY, name TEXT) WITHOUT ROWID;" \
    "INSERT INTO kunden_k SELECT * FROM kunden;" "VACUUM;"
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
"${psql[@]}" -c "CREATE TABLE kunden_nokey AS SELECT * FROM kunden"
"${psql[@]}" -c "CREATE VIEW kunden_v AS SELECT nr, name FROM kunden"
"${psql[@]}" -c "VACUUM ANALYZE"
for t in kunden kunden_nokey kunden_v; do
  printf 'host = %s\nport = 5434\ndbname = postgres\nuser = postgres\ntable = %s\n' "$pg" "$t" >"$data/$t.pgq"
done

ratio() { # json: mean of command 0 / mean of command 1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.2f" % (r[0]["mean"]/r[1]["mean"]), "(%.0f ms vs %.0f ms)" % (r[0]["mean"]*1e3, r[1]["mean"]*1e3))' "$1"
}

# The search ignores case, as SQLite's LIKE does and PostgreSQL's ILIKE.
query="SELECT nr, name FROM kunden WHERE name LIKE 'meier%'"
hits=$("$datapop" search "$data/kunden.sqlite" --field NAME meier | wc -l)
echo "-- $records rows, $hits hits for 'meier'"
pair() { # name, ours, reference: one hyperfine run, the ratio printed
  hyperfine -N --output=pipe --warmup 1 --runs "$runs" --export-json "$data/pair.json" \
    -n ours "$2" -n reference "$3" >/dev/null
  printf '%-44s %s\n' "$1" "$(ratio "$data/pair.json")"
}
sq="$data/kunden.sqlite"
pair "sqlite rowid: search / sqlite3 LIKE" "$datapop search $sq --field NAME meier" \
  "sqlite3 $sq \"$query\""
pair "sqlite view: search / sqlite3 LIKE" "$datapop --table kunden_v search $sq --field NAME meier" \
  "sqlite3 $sq \"${query/kunden/kunden_v}\""
pair "sqlite WITHOUT ROWID: search / sqlite3 LIKE" \
  "$datapop --table kunden_k search $sq --field NAME meier" "sqlite3 $sq \"${query/kunden/kunden_k}\""
pq="${psql[*]} -A -t -c"
for t in kunden kunden_nokey kunden_v; do
  pair "postgresql $t: search / psql ILIKE" "$datapop search $data/$t.pgq --field NAME meier" \
    "$pq \"$(echo "$query" | sed "s/LIKE/ILIKE/; s/FROM kunden/FROM $t/")\""
done
# Opening until the window can search: the count and the locators (ours alone, in ms).
hyperfine -N --output=pipe --warmup 1 --runs "$runs" --export-json "$data/open.json" \
  -n sqlite "$datapop info $sq" -n pg "$datapop info $data/kunden.pgq" \
  -n pg_nokey "$datapop info $data/kunden_nokey.pgq" >/dev/null
python3 -c 'import json,sys; [print("opening %-10s %.0f ms" % (r["command"], r["mean"]*1e3)) for r in json.load(open(sys.argv[1]))["results"]]' "$data/open.json"
