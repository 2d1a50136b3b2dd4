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
source "$(dirname "$0")/bench_env.sh"

bench_build tvmex_bench
mkdir -p "$results"
before=$(bench_load)
# Each thread count's repetitions in a row, as the report's curves were first taken.
bench_run "" '^threads/' 5 "$results/threads.json" --benchmark_enable_random_interleaving=false
after=$(bench_load)
"$python" "$root/bench/report_threads.py" "$results/threads.json" "$before" "$after" "$results"
echo "wrote $results/threads.md and $results/threads.png (load $before -> $after)"
