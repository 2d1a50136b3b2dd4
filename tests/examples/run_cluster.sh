#!/usr/bin/env bash
# The cluster example on one machine: two parallel-package servers, each on its
# own loopback address, and the client, all bound to 127.0.0.0/8 addresses only
# by the preloaded loopback_only shim. The client checks that the cluster's
# result equals the serial one bit for bit. The servers are stopped by their
# process ids on every way out, and the whole run is bounded in time.
#
#   run_cluster.sh <octave-cli> <loopback_only.so> <examples dir> <extensions dir> <this dir>
set -u
# As root the run gets a process namespace of its own: the servers detach from
# their parents, and there they are reaped by this script and end with it.
# (Where the machine allows none, e.g. a container, the run goes on without.)
if [ "$(id -u)" -eq 0 ] && [ -z "${TVMEX_CLUSTER_NAMESPACE:-}" ] &&
   unshare --pid --fork --kill-child true 2>/dev/null; then
  exec unshare --pid --fork --kill-child env TVMEX_CLUSTER_NAMESPACE=1 bash "$0" "$@"
fi
octave=$1 shim=$2 examples=$3 extensions=$4 here=$5
run=(--norc --no-history --quiet --no-window-system)

if ! "$octave" "${run[@]}" --eval "pkg load parallel" >/dev/null 2>&1; then
  echo "SKIPPED: the Octave parallel package is not installed (apt-get install octave-parallel)"
  exit 77
fi

# Three free loopback addresses for this run (the ports are the package's fixed
# 12501 and 12502, so concurrent runs need addresses of their own).
listening=$(ss -ltnH 2>/dev/null | awk '{print $4}')
start=$RANDOM
for ((attempt = 0; attempt < 80; ++attempt)); do
  slot=$(( (start + attempt) % 80 ))
  client=127.0.0.$((10 + 3 * slot)) first=127.0.0.$((11 + 3 * slot)) second=127.0.0.$((12 + 3 * slot))
  case "$listening" in *"$client:"*|*"$first:"*|*"$second:"*) continue ;; esac
  break
done

# octave-pserver refuses to run as root; a root run gives the servers to nobody.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_servers EXIT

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

for address in "$first" "$second"; do
  # Nothing listens on the address, so a pid file named after it is stale.
  pidfile=/tmp/.octave-loopback-$address.pid
  rm -f "$pidfile"
  TVMEX_LOOPBACK_ADDRESS=$address LD_PRELOAD=$shim timeout 30 "${as_server[@]}" "$server" \
    --octave-binary="$octave_path" --no-auth </dev/null
  for ((wait = 0; wait < 200; ++wait)); do
    [ -s "$pidfile" ] && break
    sleep 0.1
  done
  pid=$(cat "$pidfile" 2>/dev/null)
  if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "server on $address did not start" >&2
    exit 1
  fi
  pids+=("$pid")
done
echo "servers on $first and $second (process ids ${pids[*]}), client on $client"

TVMEX_LOOPBACK_ADDRESS=$client LD_PRELOAD=$shim timeout 90 "$octave" "${run[@]}" --eval \
  "addpath ('$here', '$examples', '$extensions'); check_examples ('cluster', {'$first', '$second'}, '$extensions')" </dev/null
