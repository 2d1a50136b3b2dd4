#!/bin/sh
# Starts or stops the wine session the Windows tests share.
#   wine_prefix.sh start|stop <prefix-dir>
# start: creates the throw-away prefix (about 5 s and 700 MB the first time) and
# leaves a persistent wineserver running, so each test starts in well under a
# second. Every output goes to a log file and stdin comes from /dev/null: a
# wineserver that inherited ctest's pipes would make ctest wait for it.
# stop: ends that wineserver.
set -eu
action=$1
prefix=$2
# The server's socket folder goes where TMPDIR says: beside the prefix, in the
# build tree, as for every wine test.
export WINEPREFIX="$prefix" TMPDIR="$prefix-tmp" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer dialogs, no display needed.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
log="$prefix.log"
case "$action" in
  start)
    mkdir -p "$prefix" "$TMPDIR"
    # A wineserver of an earlier run of this prefix may still be shutting down;
    # a new one cannot start until it has gone.
    { wineserver -k || true; wineserver -w || true; } </dev/null >"$log" 2>&1
    wineserver -p </dev/null >>"$log" 2>&1
    if ! wine wineboot -i </dev/null >>"$log" 2>&1; then
      cat "$log"
      echo "wineboot failed for $prefix" >&2
      exit 1
    fi
    echo "wine prefix ready: $prefix"
    ;;
  stop)
    wineserver -k </dev/null >>"$log" 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop <prefix-dir>" >&2
    exit 2
    ;;
esac
