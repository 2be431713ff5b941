#!/bin/sh
# wine_session.sh start|stop WINE [NAME...]: starts one Wine session in
# $WINEPREFIX, and one in $WINEPREFIX-NAME for each NAME, before the tests
# that run programs under Wine, and ends them after the tests.
#
# Without it, each test that finds no wine server running boots a session
# itself (wineboot and the services it starts), and its next program waits
# for that boot: from half a second on an idle machine to most of a minute
# under load, counted in that test's time. The servers stay up between the
# tests instead of ending a few seconds after each one's last program. A
# case that keeps its server busy with tens of thousands of files has a
# session of its own (NAME), so that the other cases do not wait behind it.
set -u
action=$1 wine=$2
shift 2
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
export WINEDEBUG=-all
base=$WINEPREFIX

# Boots the session of the prefix $1; returns its status.
start() {
  mkdir -p "$1" || return 1
  # A server of this prefix left by an earlier run is ended first: it
  # refuses to start beside one.
  WINEPREFIX=$1 "$server" -k >/dev/null 2>&1
  # Its standard streams are closed, or the test would wait for it.
  WINEPREFIX=$1 "$server" -p </dev/null >/dev/null 2>&1 || return 1
  # Returns once the session is booted (the prefix made where it is new).
  WINEPREFIX=$1 "$wine" wineboot -i </dev/null >/dev/null 2>&1
}

case $action in
  start)
    pids=""
    for prefix in "$base" $(for name in "$@"; do printf '%s-%s ' "$base" "$name"; done); do
      start "$prefix" &
      pids="$pids $!"
    done
    status=0
    for pid in $pids; do wait "$pid" || status=1; done
    exit $status
    ;;
  stop)
    WINEPREFIX=$base "$server" -k >/dev/null 2>&1
    for name in "$@"; do WINEPREFIX=$base-$name "$server" -k >/dev/null 2>&1; done
    exit 0
    ;;
  *)
    echo "usage: wine_session.sh start|stop WINE [NAME...]" >&2
    exit 2
    ;;
esac
