#!/usr/bin/env bash
# What a lambda per element and a grid spacing cost beside the scalar lambda
# (bench/weighting_bench.cpp): builds tvmex_bench (Release) in build-bench, writes
# the natural images (ten python3-skimage photos, three mricron-data MRI templates),
# runs the kernel figures and the whole calls (one thread and all) in one session,
# interleaved in random order, and prints the ratios (bench/report_weighting.py).
#
#   bash bench/run_weighting.sh          # REPETITIONS=5 for more (default 3)
#
# Needs g++, cmake, libbenchmark-dev, python3-skimage, python3-numpy and mricron-data.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

bench_build tvmex_bench
mkdir -p "$images" "$results"
"$python" "$root/bench/make_weighting_images.py" "$images"
bench_run "" '^weighting/' "${REPETITIONS:-3}" "$results/weighting.json" >/dev/null
"$python" "$root/bench/report_weighting.py" "$results/weighting.json" | tee "$results/weighting.md"
