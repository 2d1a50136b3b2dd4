#!/usr/bin/env bash
# One command for the benchmark results: builds tvmex_bench (Release) in build-bench,
# writes the natural test images, runs our kernels, the plain forms, the floors and
# the scikit-image peer in one session pinned to one core, and writes
# bench/results/results.md, results.png and the raw JSON.
#
#   bash bench/run.sh            # pins to core 2; CORE=5 bash bench/run.sh for another
#                                # REPETITIONS=6 for more repetitions (default 3)
#
# Needs g++, cmake, libbenchmark-dev, python3-skimage and python3-matplotlib
# (Debian). Takes about 15 minutes. The run includes whole calls of both
# deliverables through the stand-in host (bench/whole_call_bench.cpp), beside the
# steady kernel figures of the same run. Timings on a machine that others share (other
# builds running) vary by some per cent between runs; run it on a quiet machine
# for figures to quote.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
core="${CORE:-2}"

bench_build tvmex_bench
mkdir -p "$results" "$images"
"$python" "$root/bench/make_images.py" "$images"

export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
# Every entry is the fastest of its repetitions (the peer's too): on a shared machine
# a busy neighbour only ever slows a run down. The repetitions of all benchmarks run
# interleaved in random order, so that a busy spell does not fall on one benchmark's
# repetitions alone and skew the ratios between figures of the same run.
# The threads/, teams/ and precision/ groups are not run here: they need every core,
# and bench/run_threads.sh, run_teams.sh and run_precision.sh run and report them.
bench_run "$core" '-^(threads|teams|monitor|precision)/' "${REPETITIONS:-3}" "$results/bench.json"
taskset -c "$core" "$python" "$root/bench/peer_skimage.py" "$images" "$results/peer.json"
"$python" "$root/bench/report.py" "$results/bench.json" "$results/peer.json" "$results"
echo "wrote $results/results.md and $results/results.png"
