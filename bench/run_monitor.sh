#!/usr/bin/env bash
# What watching a denoiseTV call costs (bench/monitor_bench.cpp): builds tvmex_bench
# (Release) in build-bench, writes the photographs, and runs the monitor/ group with
# the default threads, repetitions interleaved in random order, each figure the
# fastest of its repetitions; prints the ratios to the unwatched core and to the
# display-0 call.
#
#   bash bench/run_monitor.sh
#   CORE=7 bash bench/run_monitor.sh    # pinned to one core: one thread, steadier figures
#   TVMEX_BENCH_BASELINE_DENOISETV=/path/to/old/denoiseTVNative.mexa64 bash bench/run_monitor.sh
#   FILTER='^monitor/.*512x512' bash bench/run_monitor.sh
#
# Needs g++, cmake, libbenchmark-dev and python3-skimage (Debian).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
images="$build/bench-images"
out="${OUT:-$build/monitor.json}"
python=/usr/bin/python3  # Debian's python, where python3-skimage is installed

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target tvmex_bench
"$python" "$root/bench/make_monitor_images.py" "$images"
# The display-1 calls print every check: standard output goes to /dev/null, the
# figures to the JSON file.
pin=()
if [ -n "${CORE:-}" ]; then pin=(taskset -c "$CORE"); fi
TVMEX_BENCH_IMAGES="$images" "${pin[@]}" "$build/bench/tvmex_bench" --benchmark_filter="${FILTER:-^monitor/}" \
  --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json >/dev/null
"$python" - "$out" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].split("/min_time")[0]
    runs[name] = min(runs.get(name, float("inf")), b["real_time"])
for size in ("512x512", "2048x2048"):
    for rule in ("defaults", "fixed100"):
        core = runs.get(f"monitor/core_{rule}_unwatched/{size}")
        call = runs.get(f"monitor/call_{rule}_display0/{size}")
        if core is None or call is None:
            continue
        print(f"{size} {rule}: 8 photos, fastest of the repetitions, ms (ratio)")
        for watch in ("unwatched", "polled", "displayed"):
            t = runs.get(f"monitor/core_{rule}_{watch}/{size}")
            if t is not None:
                print(f"  core {watch:10s} {t:9.1f} ({t / core:.4f})")
        for kind in ("display0", "display1", "baseline"):
            t = runs.get(f"monitor/call_{rule}_{kind}/{size}")
            if t is not None:
                print(f"  call {kind:10s} {t:9.1f} ({t / call:.4f})")
PY
