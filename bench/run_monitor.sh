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
source "$(dirname "$0")/bench_env.sh"
out="${OUT:-$build/monitor.json}"

bench_build tvmex_bench
"$python" "$root/bench/make_monitor_images.py" "$images"
# The display-1 calls print every check: standard output goes to /dev/null, the
# figures to the JSON file.
bench_run "${CORE:-}" "${FILTER:-^monitor/}" "${REPETITIONS:-5}" "$out" >/dev/null
PYTHONPATH="$root/bench" "$python" - "$out" <<'PY'
import sys
from bench_json import fastest
runs = fastest(sys.argv[1])[1]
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
