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
source "$(dirname "$0")/bench_env.sh"
core="${CORE:-2}"
images="${TVMEX_BENCH_IMAGES:-$build/bench-images}"
precision_images="$build/precision-images"

bench_build tvmex_bench tvmex_precision_iterations
mkdir -p "$results" "$precision_images"
"$python" "$root/bench/precision_images.py" "$precision_images"
"$python" "$root/bench/make_images.py" "$images"
# The all-thread entries are registered for the processors this process may use.
all=$(nproc)
before=$(bench_load)
bench_run "$core" '^precision/(kernel|gap|volume-kernel|volume-gap|call/.*/t1/|stop/.*/t1/)' \
  "${REPETITIONS:-5}" "$results/precision-one.json"
bench_run "" "^precision/(call|stop)/.*/t$all/" "${REPETITIONS:-5}" "$results/precision-all.json"
bench_pinned "$core" "$build/bench/tvmex_precision_iterations" "$precision_images" \
  > "$results/precision-iterations.md"
after=$(bench_load)
"$python" "$root/bench/report_precision.py" "$results/precision-one.json" "$results/precision-all.json" \
  "$results/precision-iterations.md" "$before" "$after" > "$results/precision.md"
echo "wrote $results/precision.md (load $before -> $after)"
