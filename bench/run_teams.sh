#!/usr/bin/env bash
# denoiseTV's default team against one thread on small and thin shapes, both
# couplings, in one run: builds tvmex_bench (Release) in build-bench, runs its teams/
# group on every processor this process may use (no pinning: the default team is the
# point), each entry the fastest of 3 repetitions interleaved in random order, and
# writes bench/results/teams.md and the raw JSON, with the load average before and
# after (other work on the machine slows the many-thread figures most).
#
#   bash bench/run_teams.sh
#
# Needs g++, cmake and libbenchmark-dev (Debian). Takes about 6 minutes on 15 cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
results="$root/bench/results"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target tvmex_bench
mkdir -p "$results"
before=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/tvmex_bench" --benchmark_filter='^teams/' --benchmark_repetitions="${REPETITIONS:-3}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results/teams.json" --benchmark_out_format=json
after=$(cut -d' ' -f1-3 /proc/loadavg)
/usr/bin/python3 "$root/bench/report_teams.py" "$results/teams.json" "$before" "$after" > "$results/teams.md"
echo "wrote $results/teams.md (load $before -> $after)"
