#!/usr/bin/env python3
"""The weighting benchmarks' ratios: what a lambda per element and a spacing cost
beside the scalar lambda on a unit grid (bench/weighting_bench.cpp).

Each figure is the fastest repetition (a shared machine only ever slows a run
down); per image the ratio variant / scalar of the same run, then per group the
median and the largest ratio over the images.

usage: report_weighting.py BENCH.json
"""
import json
import statistics
import sys
from collections import defaultdict


def main():
    runs = json.load(open(sys.argv[1]))["benchmarks"]
    fastest = {}
    for run in runs:
        if run.get("run_type") == "aggregate" or not run["name"].startswith("weighting/"):
            continue
        name = run["run_name"] if "run_name" in run else run["name"]
        time = run["real_time"]
        fastest[name] = min(time, fastest.get(name, time))
    # weighting/<kind>/<image>/<variant>[/threads:n][/real_time]
    groups = defaultdict(lambda: defaultdict(dict))
    for name, time in fastest.items():
        parts = name.split("/")
        kind, image, variant = parts[1], parts[2], parts[3]
        threads = next((p for p in parts[4:] if p.startswith("threads:")), "")
        shape = ("volume" if image in ("ch2", "inia19-t1-brain", "natbrainlab")
                 else "colour photo" if kind.startswith("colour") else "photo")
        groups[(kind, threads, shape)][image][variant] = time
    print("| figure | images | variant | median ratio | largest ratio | scalar (median ms) |")
    print("|---|---|---|---|---|---|")
    for key in sorted(groups):
        kind, threads, shape = key
        images = groups[key]
        variants = sorted({v for image in images.values() for v in image if v != "scalar"})
        for variant in variants:
            ratios = [image[variant] / image["scalar"] for image in images.values()
                      if variant in image and "scalar" in image]
            scalar = statistics.median(image["scalar"] for image in images.values() if "scalar" in image)
            label = kind + (" " + threads.replace("threads:0", "all threads").replace("threads:1", "1 thread").replace("threads:4", "4 threads") if threads else "")
            print("| %s | %d %ss | %s | %.3f | %.3f | %.2f |" % (label, len(ratios), shape, variant,
                                                            statistics.median(ratios), max(ratios), scalar))
    return 0


if __name__ == "__main__":
    sys.exit(main())
