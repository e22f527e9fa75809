"""ADRESSEN.PGQ: a description file naming the table of a PostgreSQL server; the server and the
login come from the service "datapop" of pg_service.conf, the password from ~/.pgpass."""

import os


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.PGQ"), "w") as f:
        f.write("# the address table on the office's server\n"
                "service = datapop\n"
                "table = adressen\n")
