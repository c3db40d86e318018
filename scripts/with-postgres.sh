#!/usr/bin/env bash
# scripts/with-postgres.sh CMD [ARGS...]: runs CMD with a throwaway PostgreSQL
# server of its own, and stops the server however CMD ends.
#
# The server's cluster, its socket and its log live in one new temporary
# directory of mode 0700; it listens on a Unix socket in that directory and
# on no TCP port, so nothing outside this machine (and no other local user)
# can reach it. The server refuses to run as root: run as root, the cluster
# belongs to the unprivileged user `nobody` (PLANETS_PG_USER overrides it).
# CMD sees the connection in PLANETS_TEST_PG, a libpq URI of an empty
# database; the tests that need a server read it there and are skipped
# (with a message) where it is not set.
set -euo pipefail

if (($# == 0)); then
  echo "usage: scripts/with-postgres.sh CMD [ARGS...]" >&2
  exit 64
fi

bindir=${PG_BINDIR:-}
if [[ -z $bindir ]]; then
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [[ -x $d/initdb && -x $d/pg_ctl ]] && { bindir=$d; break; }
  done
fi
if [[ -z $bindir || ! -x $bindir/initdb ]]; then
  echo "with-postgres.sh: no PostgreSQL server found (install postgresql-15; scripts/deps.sh does)" >&2
  exit 69
fi

dir=$(mktemp -d /tmp/planets-pg.XXXXXX)
chmod 0700 "$dir"
as_server=()
if [[ $(id -u) -eq 0 ]]; then
  server_user=${PLANETS_PG_USER:-nobody}
  chown "$server_user" "$dir"
  as_server=(runuser -u "$server_user" --)
fi

stop_server() {
  if [[ -f $dir/data/postmaster.pid ]]; then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 ||
      "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Trust is the authentication of the socket only, inside a directory that
# only the server's user (and root) can enter.
"${as_server[@]}" "$bindir/initdb" -D "$dir/data" -U planets -A trust --no-sync -E UTF8 --locale=C \
  >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 70; }
"${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=200" start >/dev/null ||
  { cat "$dir/server.log" >&2; exit 70; }
"${as_server[@]}" "$bindir/createdb" -h "$dir" -U planets planets_test

export PLANETS_TEST_PG="postgresql:///planets_test?host=$dir&user=planets"
# Tools run by hand under this script (psql, the benchmarks) find the server too.
export PGHOST=$dir PGUSER=planets PGDATABASE=planets_test
status=0
"$@" || status=$?
exit "$status"
