#!/usr/bin/env bash
# What a warm start costs (bench/warm_start_bench.cpp): builds tvmex_bench (Release)
# in build-bench, writes the photographs, runs the warm/ group with repetitions
# interleaved in random order, and prints per size and thread count the fastest and
# the median of the repetitions (ms per call of each photograph) and the ratios to
# the cold call.
#
#   bash bench/run_warm.sh
#   BUILD=build REPETITIONS=9 bash bench/run_warm.sh
#
# Needs g++, cmake, libbenchmark-dev and python3-skimage (Debian).
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
out="${OUT:-$build/warm.json}"

bench_build tvmex_bench
"$python" "$root/bench/make_monitor_images.py" "$images"
bench_run "" "${FILTER:-^warm/}" "${REPETITIONS:-7}" "$out" >/dev/null
PYTHONPATH="$root/bench" "$python" - "$out" <<'PY'
import statistics, sys
from bench_json import repetitions
# ms per call: 8 photos per iteration
runs = {name: [r["ms"] / 8 for r in records] for name, records in repetitions(sys.argv[1])[1].items()}
for size in ("512x512", "2048x2048"):
    for threads in ("threads1", "threadsAll"):
        base = runs.get(f"warm/call_cold/{size}/{threads}")
        core = runs.get(f"warm/core_cold/{size}/{threads}")
        if not base or not core:
            continue
        print(f"{size} {threads}: ms per call, fastest / median of {len(base)} (ratio to cold, fastest / median)")
        for kind, ref in (("call_cold", base), ("call_handback", base), ("call_warm", base),
                          ("core_cold", core), ("core_warm", core)):
            t = runs.get(f"warm/{kind}/{size}/{threads}")
            if t:
                print(f"  {kind:14s} {min(t):8.3f} / {statistics.median(t):8.3f}"
                      f"   ({min(t) / min(ref):.3f} / {statistics.median(t) / statistics.median(ref):.3f})")
PY
