#!/bin/sh
# Starts or stops a Firebird 3 server on loopback without systemd, for the
# server pass of the test suite. Needs root (the server runs as "firebird").
#   scripts/fbserver.sh start|stop
set -eu
RUN_DIR="${PDV_FBSERVER_DIR:-/tmp/pdv-fbsrv}"
GUARD_PID="$RUN_DIR/fbguard.pid"

case "${1:-}" in
start)
  mkdir -p "$RUN_DIR"
  chown firebird:firebird "$RUN_DIR"
  chmod 0770 "$RUN_DIR"
  # fbguard supervises the server; its own pid is what we stop later.
  su -s /bin/sh firebird -c "env -u FIREBIRD -u FIREBIRD_LOCK /usr/sbin/fbguard -onetime -pidfile $RUN_DIR/firebird.pid" &
  echo $! > "$GUARD_PID.su"
  for i in $(seq 1 50); do
    if ss -ltn 2>/dev/null | grep -q '127.0.0.1:3050'; then
      pgrep -u firebird -x fbguard > "$GUARD_PID" || true
      echo "Firebird server listening on 127.0.0.1:3050"
      exit 0
    fi
    sleep 0.2
  done
  echo "Firebird server did not start" >&2
  exit 1
  ;;
stop)
  for f in "$GUARD_PID" "$RUN_DIR/firebird.pid"; do
    if [ -f "$f" ]; then
      for pid in $(cat "$f"); do kill "$pid" 2>/dev/null || true; done
      rm -f "$f"
    fi
  done
  rm -f "$GUARD_PID.su"
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
