#!/usr/bin/env bash
# What a warm start costs (bench/warm_start_bench.cpp): builds tvmex_bench (Release)
# in build-bench, writes the photographs, runs the warm/ group with repetitions
# interleaved in random order (a process per size), and prints per size and thread
# count the fastest and the median of the repetitions (ms per call of each
# photograph) and the ratios to the cold calls.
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
# One process per size: how the host's heap hands out and gives back the large
# arrays depends on what the process ran before (at 512 x 512 a handed-back state's
# pages were faulted in again on every call in one run and on none in another).
outs=()
for size in 512x512 2048x2048; do
  bench_run "" "${FILTER:-^warm/.*}/$size/" "${REPETITIONS:-7}" "$out.$size" >/dev/null
  outs+=("$out.$size")
done
PYTHONPATH="$root/bench" "$python" - "${outs[@]}" <<'PY'
import statistics, sys
from bench_json import repetitions
runs = {}
for path in sys.argv[1:]:
    for name, records in repetitions(path)[1].items():
        runs.setdefault(name, []).extend(r["ms"] / 8 for r in records)  # 8 photos per iteration
for size in ("512x512", "2048x2048"):
    for threads in ("threads1", "threadsAll"):
        cold = runs.get(f"warm/call_cold/{size}/{threads}")
        handback = runs.get(f"warm/call_handback/{size}/{threads}")
        core = runs.get(f"warm/core_cold/{size}/{threads}")
        if not cold or not handback or not core:
            continue
        print(f"{size} {threads}: ms per call, fastest / median of {len(cold)}; "
              "ratios (fastest / median) to the cold call of y alone, of y and the report, and handing the state back")
        report = runs.get(f"warm/call_report/{size}/{threads}") or cold
        for kind, refs in (("call_cold", (cold,)), ("call_report", (cold,)),
                           ("call_handback", (cold, report)),
                           ("call_warm", (cold, report, handback)),
                           ("call_continue", (cold, report, handback)),
                           ("core_cold", (core,)), ("core_warm", (core,))):
            t = runs.get(f"warm/{kind}/{size}/{threads}")
            if not t:
                continue
            ratios = "  ".join(f"({min(t) / min(r):.3f} / {statistics.median(t) / statistics.median(r):.3f})"
                               for r in refs)
            print(f"  {kind:14s} {min(t):8.3f} / {statistics.median(t):8.3f}   {ratios}")
PY
