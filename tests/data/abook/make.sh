#!/bin/sh
# Makes abook.sqlite and contacts.db with the sqlite3 program, following the schemas
# Thunderbird (115) and Evolution's data server (3.46) create.
set -e
cd "$(dirname "$0")"
rm -f abook.sqlite contacts.db
sqlite3 abook.sqlite < thunderbird.sql
sqlite3 contacts.db < evolution.sql
