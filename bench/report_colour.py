#!/usr/bin/env python3
"""The colour benchmarks' table: per size, the fastest repetition of each entry in
ms, ns per value and iteration, and the ratio channels / slices.

usage: report_colour.py BENCH.json
"""
import json
import sys


def main():
    runs = json.load(open(sys.argv[1]))["benchmarks"]
    best = {}
    for run in runs:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        name = run["run_name"]
        entry = best.setdefault(name, run)
        if run["real_time"] < entry["real_time"]:
            best[name] = run
    context = json.load(open(sys.argv[1]))["context"]
    print("Fastest repetition of each entry (repetitions interleaved in random order), %s, "
          "%d processors, load %s. kernel: the iterations alone (set-up excluded), one thread; "
          "call: whole calls of denoiseTV's extension through the stand-in host, 100 "
          "iterations, tolerance 0, everything the call does, on T threads. ns per value "
          "(pixel and channel) and iteration.\n" % (context.get("date", ""), context.get("num_cpus", 0),
                                                   context.get("load_avg", "")))
    print("| what | size | slices ns/value/it | channels ns/value/it | channels / slices |")
    print("|---|---|---|---|---|")
    for name in sorted(best):
        if "/slices/" not in name:
            continue
        other = name.replace("/slices/", "/channels/")
        if other not in best:
            continue
        parts = name.split("/")
        what = parts[1] + ("" if len(parts) < 5 else " " + parts[4])
        a, b = 1e9 * best[name]["ns_per_px_it"], 1e9 * best[other]["ns_per_px_it"]
        print("| %s | %s | %.3f | %.3f | %.2f |" % (what, parts[3], a, b, b / a))
    for name in sorted(best):
        if "channels_plain" in name:
            print("| kernel plain steps | %s | | %.3f | |" % (name.split("/")[3], 1e9 * best[name]["ns_per_px_it"]))
    gaps = [name for name in sorted(best) if name.startswith("colour/gap/plain/")]
    if gaps:
        print("\nThe coupled gap, one evaluation of its column sums on the state of 20 iterations "
              "(set-up excluded), one thread: its plain form and its lane form (the widest "
              "instruction set), ns per value.\n")
        print("| size | plain ns/value | lanes ns/value | plain / lanes |")
        print("|---|---|---|---|")
        for name in gaps:
            other = name.replace("/plain/", "/lanes/")
            if other in best:
                a, b = 1e9 * best[name]["ns_per_px_it"], 1e9 * best[other]["ns_per_px_it"]
                print("| %s | %.3f | %.3f | %.2f |" % (name.split("/")[3], a, b, a / b))
    stops = [name for name in sorted(best) if name.startswith("colour/stop/baseline/")]
    if stops:
        print("\nWhole calls with the front end's default stop (coupled channels, at most 1000 "
              "iterations, certified RMS distance 2.5e-3 of the range of x), everything the call "
              "does: before (the build named by TVMEX_BENCH_BASELINE_DENOISETV) and after, ms per "
              "call.\n")
        print("| size | threads | before ms | after ms | before / after |")
        print("|---|---|---|---|---|")
        for name in stops:
            other = name.replace("/baseline/", "/channels/")
            if other in best:
                parts = name.split("/")
                a, b = best[name]["real_time"], best[other]["real_time"]
                print("| %s | %s | %.2f | %.2f | %.2f |" % (parts[3], parts[4], a, b, a / b))


if __name__ == "__main__":
    main()
