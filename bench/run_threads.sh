#!/usr/bin/env bash
# The thread benchmarks of denoiseTV in one run: builds tvmex_bench (Release) in
# build-bench, runs its threads/ group on every processor this process may use (no
# pinning), each entry the fastest of 5 repetitions, and writes
# bench/results/threads.md, threads.png, threads-summary.md, threads-targets.md and
# the raw JSON, with the load average before and after the run (other work on the
# machine slows the many-thread figures most).
#
#   bash bench/run_threads.sh
#
# Needs g++, cmake, libbenchmark-dev and python3-matplotlib (Debian). Takes about
# 6 minutes on 15 cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
results="$root/bench/results"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target tvmex_bench
mkdir -p "$results"
before=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/tvmex_bench" --benchmark_filter='^threads/' --benchmark_repetitions=5 \
  --benchmark_out="$results/threads.json" --benchmark_out_format=json
after=$(cut -d' ' -f1-3 /proc/loadavg)
/usr/bin/python3 "$root/bench/report_threads.py" "$results/threads.json" "$before" "$after" "$results"
echo "wrote $results/threads.md and $results/threads.png (load $before -> $after)"
