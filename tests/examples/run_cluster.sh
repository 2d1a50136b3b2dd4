#!/usr/bin/env bash
# The cluster example on one machine: two parallel-package servers, each on its
# own loopback address, and the client, all bound to 127.0.0.0/8 addresses only
# by the preloaded loopback_only shim. The client checks that the cluster's
# result equals the serial one bit for bit.
#
# Nothing outlives the run: the servers are stopped by their process ids and
# their files in the temporary folder removed on every way out (success,
# failure, interrupt, and the run's own time limit, which ends it before the
# test driver's does).
#
#   run_cluster.sh <octave-cli> <loopback_only.so> <examples dir> <extensions dir> <this dir>
#
# TVMEX_CLUSTER_NAMESPACE=none runs it without a namespace of its own, as on a
# machine that refuses one.
set -u
# As root the run gets a process namespace of its own, with a proc file system
# of its own (so that programs in it, sanitized ones included, read their own
# task lists): the servers detach from their parents, and there they are reaped
# by this script and end with it, whatever ends it. (Where the machine allows
# none, e.g. a container, the run goes on without.)
namespace=(unshare --pid --fork --kill-child --mount-proc)
if [ "$(id -u)" -eq 0 ] && [ -z "${TVMEX_CLUSTER_NAMESPACE:-}" ] &&
   "${namespace[@]}" true 2>/dev/null; then
  exec "${namespace[@]}" env TVMEX_CLUSTER_NAMESPACE=inside bash "$0" "$@"
fi
octave=$1 shim=$2 examples=$3 extensions=$4 here=$5
run=(--norc --no-history --quiet --no-window-system)

if ! "$octave" "${run[@]}" --eval "pkg load parallel" >/dev/null 2>&1; then
  echo "SKIPPED: the Octave parallel package is not installed (apt-get install octave-parallel)"
  exit 77
fi

# Three loopback addresses for the run that no socket uses, in any state (the
# ports are the package's fixed 12501 and 12502, so concurrent runs need
# addresses of their own, and a server cannot bind beside a closing connection
# of an earlier run). A server that still finds its address taken sends the run
# on to the next three.
slot=$RANDOM
pick_addresses() {
  local used attempt
  used=$(ss -tanH 2>/dev/null | awk '{print $4; print $5}')
  for ((attempt = 0; attempt < 80; ++attempt)); do
    slot=$(( (slot + 1) % 80 ))
    client=127.0.0.$((10 + 3 * slot)) first=127.0.0.$((11 + 3 * slot)) second=127.0.0.$((12 + 3 * slot))
    case "$used" in *"$client:"*|*"$first:"*|*"$second:"*) continue ;; esac
    return 0
  done
  return 1
}

# Each server names its files in /tmp after its host name, which the shim makes
# loopback-<address>: a pid file, and error logs of its own and of each session.
remove_server_files() {
  local address
  for address in "$first" "$second"; do
    rm -f "/tmp/.octave-loopback-$address.pid" "/tmp/octave_error-loopback-$address".log \
          "/tmp/octave_error-loopback-$address"_*.log
  done
}
pids=()
clean_up() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for ((wait = 0; wait < 50 && $(kill -0 "$pid" 2>/dev/null; echo $?) == 0; ++wait)); do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  remove_server_files
}
# The run ends itself after 120 s, through the same way out: every step below
# is bounded (60 s at most), so it is over well before the test driver's 240 s.
# The watchdog takes its sleep with it when stopped: a sleep left behind would
# hold the test driver's output pipe open for the rest of the 120 s.
( trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
  sleep 120 & sleeper=$!
  wait "$sleeper" && { echo "the cluster run took over 120 s" >&2; kill -TERM $$; } ) &
watchdog=$!
trap 'kill "$watchdog" 2>/dev/null; clean_up; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

first= second= scratch=

# octave-pserver refuses to run as root; a root run gives the servers to nobody,
# who may not enter the checkout (a private home or mktemp folder): the servers
# start in a folder of the run's own, with their copies of the shim and of the
# extensions.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
scratch=${TMPDIR:-/tmp}/tvmex-cluster.$$.$RANDOM
mkdir -m 755 "$scratch" || { scratch=; exit 1; }
cp "$shim" "$scratch/loopback_only.so" && cp -R "$extensions" "$scratch/extensions" &&
  chmod -R a+rX "$scratch" || exit 1
server_shim=$scratch/loopback_only.so server_extensions=$scratch/extensions

# The package's own pserver() cannot pass options in this version, so the server
# program is started as pserver() would start it, without TLS.
package=$("$octave" "${run[@]}" --eval "pkg load parallel; disp (fileparts (which ('pserver')))")
server=
for candidate in "$package/bin/octave-pserver" /usr/libexec/octave-pserver "$(command -v octave-pserver)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then server=$candidate; break; fi
done
if [ -z "$server" ]; then
  echo "no octave-pserver program found" >&2
  exit 1
fi
octave_path=$(command -v "$octave")

# Starts a server on $1; its process id in $pid. Nothing listens on the
# address, so files named after it are stale. The server detaches with what it
# was given as output, so it writes to a file of the run's rather than to the
# test driver's pipe.
start_server() {
  local address=$1 pidfile=/tmp/.octave-loopback-$1.pid wait
  rm -f "$pidfile" "/tmp/octave_error-loopback-$address".log
  (cd "$scratch" && TVMEX_LOOPBACK_ADDRESS=$address LD_PRELOAD=$server_shim timeout 30 \
     "${as_server[@]}" "$server" --octave-binary="$octave_path" --no-auth </dev/null \
     >"$scratch/server-$address.log" 2>&1)
  for ((wait = 0; wait < 200; ++wait)); do
    [ -s "$pidfile" ] && break
    sleep 0.1
  done
  pid=$(cat "$pidfile" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

started=0
for ((try = 0; try < 3 && !started; ++try)); do
  pick_addresses || { echo "no free loopback addresses" >&2; exit 1; }
  started=1
  for address in "$first" "$second"; do
    if start_server "$address"; then
      pids+=("$pid")
    else
      echo "server on $address did not start:" >&2
      cat "$scratch/server-$address.log" "/tmp/octave_error-loopback-$address".log >&2 2>/dev/null
      clean_up; pids=(); started=0
      break
    fi
  done
done
[ "$started" = 1 ] || exit 1
echo "servers on $first and $second (process ids ${pids[*]}), client on $client"

TVMEX_LOOPBACK_ADDRESS=$client LD_PRELOAD=$shim timeout 60 "$octave" "${run[@]}" --eval \
  "addpath ('$here', '$examples', '$extensions'); check_examples ('cluster', {'$first', '$second'}, '$server_extensions')" </dev/null
