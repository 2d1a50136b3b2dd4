#!/usr/bin/env bash
# The colour benchmarks: coupled channels beside channel by channel, kernel figures
# (set-up excluded) and whole calls through the stand-in host, in one run, every
# benchmark's repetitions interleaved in random order, the fastest of each kept.
# The quality table (bench/colour_quality.py) is run too. Writes
# bench/results/colour/.
#
#   bash bench/run_colour.sh        # pins to cores 2-5 (CORES=... for others)
#   TVMEX_BENCH_BASELINE_DENOISETV=<another build of denoiseTVNative> bash bench/run_colour.sh
#                                   # its default-stop calls beside this build's
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
cores="${CORES:-2-5}"
results="$root/bench/results/colour"
images="$build/bench-images"
python=/usr/bin/python3

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target tvmex_bench tvmex_colour_denoise
mkdir -p "$results" "$images"
"$python" "$root/bench/make_colour_images.py" "$images"
TVMEX_BENCH_IMAGES="$images" taskset -c "$cores" "$build/bench/tvmex_bench" \
  --benchmark_filter='^colour/' --benchmark_repetitions="${REPETITIONS:-5}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json
"$python" "$root/bench/report_colour.py" "$results/bench.json" > "$results/bench.md"
taskset -c "$cores" "$python" "$root/bench/colour_quality.py" "$build/bench/tvmex_colour_denoise" \
  "$results" 4
"$python" "$root/bench/colour_figure.py" "$results" "$root/docs/colour-crop.png"
