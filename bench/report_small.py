#!/usr/bin/env python3
"""Turns one run of the small/ benchmarks into a markdown table.

Per size: the host's own creation of the output, then every call (0, 1, 5
iterations, one thread, the default team and an exact 'Threads' of every
processor) as the fastest repetition and the
median of the repetitions in ms, with the fastest's ratio to the host's fastest in
brackets; where the run held a baseline build (small/before/...), its fastest
beside.

usage: report_small.py BENCH.json
"""
import re
import statistics
import sys

import bench_json


def load(path):
    """The run's context and {name: [ms of every repetition]}."""
    context, runs = bench_json.repetitions(path)
    return context, {name: [r["ms"] for r in records] for name, records in runs.items()}


def cell(values, host):
    if not values:
        return "-"
    fastest = min(values)
    text = f"{fastest:.3g} / {statistics.median(values):.3g}"
    return text + (f" ({fastest / host:.2f}x)" if host else "")


def main():
    context, times = load(sys.argv[1])
    sizes = [m.group(1) for n in times for m in [re.match(r"small/host_output/(\S+)$", n)] if m]
    before = any(n.startswith("small/before/") for n in times)
    print(f"ms per call, fastest / median of {max(len(v) for v in times.values())} repetitions "
          f"({context.get('num_cpus')} CPUs, load average {context.get('load_avg')}); "
          "the fastest's ratio to the host's fastest in brackets\n")
    header = "| size | host's output | iterations | 1 thread | default team | 'Threads' all |"
    rule = "|---|---|---|---|---|---|"
    if before:
        header += " before, 1 thread | before, default team |"
        rule += "---|---|"
    print(header)
    print(rule)
    for size in sizes:
        host_times = times[f"small/host_output/{size}"]
        host = min(host_times)
        for it in (0, 1, 5):
            row = [size if it == 0 else "", cell(host_times, None) if it == 0 else "", str(it)]
            for kind in ("call", "before") if before else ("call",):
                for team in ("t1", "default", "all") if kind == "call" else ("t1", "default"):
                    row.append(cell(times.get(f"small/{kind}/{size}/it{it}/{team}", []), host))
            print("| " + " | ".join(row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
