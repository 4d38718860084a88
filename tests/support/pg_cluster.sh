#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the test suite.
#   pg_cluster.sh start STATE   initdb into a new temporary folder, start the server on a free
#                               port of 127.0.0.1 and write the connection settings to STATE
#   pg_cluster.sh stop STATE    stop that server and remove its folder
# Run as root, the server runs as the unprivileged user "nobody". The cluster's character
# classes are Unicode's (C.UTF-8): UPPER and LOWER change every letter, as on the company server.
set -euo pipefail

command=${1:-}
state=${2:-}
if [ -z "$command" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_FILE" >&2
  exit 2
fi

bindir() {
  if [ -n "${PG_BINDIR:-}" ]; then echo "$PG_BINDIR"; return; fi
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$d" ] || [ ! -x "$d/initdb" ]; then
    echo "PostgreSQL server programs not found (Debian package postgresql)" >&2
    exit 1
  fi
  echo "$d"
}

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start() {
  local bin dir password port tries
  bin=$(bindir)
  stop_quietly
  dir=$(mktemp -d /tmp/zekta-pg.XXXXXX)
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown nobody: "$dir"
  password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\n' "$password" > "$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown nobody: "$dir/pwfile"
  as_server "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pwfile" --auth=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 --no-instructions > "$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  rm -f "$dir/pwfile"
  tries=0
  while :; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 30000))
    port_in_use "$port" && continue
    if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
         -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60" \
         start > /dev/null; then
      break
    fi
    if [ "$tries" -ge 5 ]; then
      cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1
    fi
  done
  umask 077
  mkdir -p "$(dirname "$state")"
  cat > "$state" <<STATE
PGHOST=127.0.0.1
PGPORT=$port
PGUSER=postgres
PGPASSWORD=$password
CLUSTER_DIR=$dir
PG_BINDIR=$bin
STATE
  echo "PostgreSQL test cluster on 127.0.0.1:$port ($dir)"
}

stop_quietly() {
  [ -f "$state" ] || return 0
  local dir bin
  dir=$(sed -n 's/^CLUSTER_DIR=//p' "$state")
  bin=$(sed -n 's/^PG_BINDIR=//p' "$state")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop > /dev/null 2>&1 || true
  fi
  case "$dir" in /tmp/zekta-pg.*) rm -rf "$dir" ;; esac
  rm -f "$state"
}

case "$command" in
  start) start ;;
  stop) stop_quietly; echo "PostgreSQL test cluster stopped" ;;
  *) echo "usage: $0 start|stop STATE_FILE" >&2; exit 2 ;;
esac
