#!/usr/bin/env bash
# Single against double precision in one session: builds tvmex_bench (Release) in
# build-bench, runs its precision/ group (the kernel, the gap and the one-thread
# whole calls pinned to one core; the all-thread whole calls unpinned), every
# entry the fastest of its repetitions with the repetitions of single and double
# interleaved in random order (slices at 512x512 and 2048x2048, a volume at
# 256x256x64; the single gap's plain form beside its lane form; whole volume calls to
# the default stop on bench/make_images.py's noisy stack), then the iterations to the
# tolerance on the natural images of bench/precision_images.py, and writes
# bench/results/precision.md and the raw JSON.
#
#   bash bench/run_precision.sh        # CORE=5 for another core, REPETITIONS=7
#
# Needs g++, cmake, libbenchmark-dev and python3-skimage (Debian). About 6 minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
core="${CORE:-2}"
results="$root/bench/results"
images="$build/precision-images"
export TVMEX_BENCH_IMAGES="${TVMEX_BENCH_IMAGES:-$build/bench-images}"
python=/usr/bin/python3

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target tvmex_bench tvmex_precision_iterations
mkdir -p "$results" "$images"
"$python" "$root/bench/precision_images.py" "$images"
"$python" "$root/bench/make_images.py" "$TVMEX_BENCH_IMAGES"
# The all-thread entries are registered for the processors this process may use.
all=$(nproc)
before=$(cut -d' ' -f1-3 /proc/loadavg)
taskset -c "$core" "$build/bench/tvmex_bench" --benchmark_filter='^precision/(kernel|gap|volume-kernel|volume-gap|call/.*/t1/|stop/.*/t1/)' \
  --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results/precision-one.json" --benchmark_out_format=json
"$build/bench/tvmex_bench" --benchmark_filter="^precision/(call|stop)/.*/t$all/" \
  --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results/precision-all.json" --benchmark_out_format=json
taskset -c "$core" "$build/bench/tvmex_precision_iterations" "$images" > "$results/precision-iterations.md"
after=$(cut -d' ' -f1-3 /proc/loadavg)
"$python" "$root/bench/report_precision.py" "$results/precision-one.json" "$results/precision-all.json" \
  "$results/precision-iterations.md" "$before" "$after" > "$results/precision.md"
echo "wrote $results/precision.md (load $before -> $after)"
