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
source "$(dirname "$0")/bench_env.sh"
cores="${CORES:-2-5}"
results="$results/colour"

bench_build tvmex_bench tvmex_colour_denoise
mkdir -p "$results" "$images"
"$python" "$root/bench/make_colour_images.py" "$images"
bench_run "$cores" '^colour/' "${REPETITIONS:-5}" "$results/bench.json"
"$python" "$root/bench/report_colour.py" "$results/bench.json" > "$results/bench.md"
taskset -c "$cores" "$python" "$root/bench/colour_quality.py" "$build/bench/tvmex_colour_denoise" \
  "$results" 4
"$python" "$root/bench/colour_figure.py" "$results" "$root/docs/colour-crop.png"
