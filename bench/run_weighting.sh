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
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
images="$build/bench-images"
results="$root/bench/results"
python=/usr/bin/python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target tvmex_bench
mkdir -p "$images" "$results"
"$python" "$root/bench/make_weighting_images.py" "$images"
TVMEX_BENCH_IMAGES="$images" "$build/bench/tvmex_bench" --benchmark_filter='^weighting/' \
  --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results/weighting.json" --benchmark_out_format=json >/dev/null
"$python" "$root/bench/report_weighting.py" "$results/weighting.json" | tee "$results/weighting.md"
