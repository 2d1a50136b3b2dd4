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
source "$(dirname "$0")/bench_env.sh"

bench_build tvmex_bench
mkdir -p "$results"
before=$(bench_load)
bench_run "" '^teams/' "${REPETITIONS:-3}" "$results/teams.json"
after=$(bench_load)
"$python" "$root/bench/report_teams.py" "$results/teams.json" "$before" "$after" > "$results/teams.md"
echo "wrote $results/teams.md (load $before -> $after)"
