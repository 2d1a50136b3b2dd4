#!/usr/bin/env python3
"""The single-against-double table of bench/run_precision.sh, in markdown.

Every figure is the fastest repetition of its entry. Per iteration from whole calls:
(time at 200 iterations - time at 40) / 160, which cancels what a call pays once.

usage: report_precision.py ONE.json ALL.json ITERATIONS.md LOAD_BEFORE LOAD_AFTER
"""
import json
import re
import sys


def fastest(paths):
    best, counters = {}, {}
    for path in paths:
        for b in json.load(open(path))["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            name = re.sub(r"/(min_time|real_time).*$", "", b["run_name"])
            seconds = b["real_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            if name not in best or seconds < best[name]:
                best[name] = seconds
                counters[name] = b
    return best, counters


def main():
    one, all_, iterations, before, after = sys.argv[1:6]
    best, counters = fastest([one, all_])
    print("Single against double, fastest of the interleaved repetitions (load %s -> %s).\n"
          % (before, after))
    print("| figure | size | double | single | double / single |")
    print("|---|---|---|---|---|")
    for size, volume in (("512x512", False), ("2048x2048", False), ("256x256x64", True)):
        pixels = eval(size.replace("x", "*"))
        prefix = "volume-" if volume else ""
        suffix = "/volume" if volume else ""
        coupled = ", volume" if volume else ""
        for kind, label, scale, unit in (("kernel", "kernel%s, ns/px/it, 1 thread (set-up excluded)" % coupled, None, "ns"),
                                         ("gap", "gap evaluation%s, ns/px, 1 thread" % coupled, None, "ns")):
            d = counters.get("precision/%s%s/double/%s" % (prefix, kind, size))
            s = counters.get("precision/%s%s/single/%s" % (prefix, kind, size))
            if d and s:
                key = "ns_per_px_it" if kind == "kernel" else "ns_per_px"
                dv, sv = d[key] * 1e9, s[key] * 1e9
                print("| %s | %s | %.3f | %.3f | %.2f |" % (label, size, dv, sv, dv / sv))
        plain = counters.get("precision/%sgap-plain/single/%s" % (prefix, size))
        lane = counters.get("precision/%sgap/single/%s" % (prefix, size))
        if plain and lane:
            pv, lv = plain["ns_per_px"] * 1e9, lane["ns_per_px"] * 1e9
            print("| single gap%s, ns/px, 1 thread: plain form / lane form (same bits) | %s | %.3f (plain) | %.3f (lane) | %.2f |"
                  % (coupled, size, pv, lv, pv / lv))
        threads = sorted({int(m.group(1)) for n in best for m in [re.search(r"/t(\d+)(/volume)?$", n)] if m})
        for t in threads:
            per = {}
            for element in ("double", "single"):
                a = best.get("precision/call/%s/%s/it200/t%d%s" % (element, size, t, suffix))
                b = best.get("precision/call/%s/%s/it40/t%d%s" % (element, size, t, suffix))
                if a and b:
                    per[element] = (a - b) / 160 / pixels * 1e9
            if len(per) == 2:
                print("| whole call%s, ns/px/it from it200 - it40, %d thread%s | %s | %.3f | %.3f | %.2f |"
                      % (coupled, t, "" if t == 1 else "s", size, per["double"], per["single"],
                         per["double"] / per["single"]))
            for it in (40, 200):
                d = best.get("precision/call/double/%s/it%d/t%d%s" % (size, it, t, suffix))
                s = best.get("precision/call/single/%s/it%d/t%d%s" % (size, it, t, suffix))
                if d and s:
                    print("| whole call%s, %d iterations, %d thread%s, ms (everything in the call) | %s | %.2f | %.2f | %.2f |"
                          % (coupled, it, t, "" if t == 1 else "s", size, d * 1e3, s * 1e3, d / s))
            d = best.get("precision/stop/double/%s/t%d%s" % (size, t, suffix))
            s = best.get("precision/stop/single/%s/t%d%s" % (size, t, suffix))
            if d and s:
                print("| whole call%s to the default stop (natural stack), %d thread%s, ms (everything in the call) | %s | %.2f | %.2f | %.2f |"
                      % (coupled, t, "" if t == 1 else "s", size, d * 1e3, s * 1e3, d / s))
            d = counters.get("precision/call/double/%s/it40/t%d%s" % (size, t, suffix))
            s = counters.get("precision/call/single/%s/it40/t%d%s" % (size, t, suffix))
            if d and s:
                print("| working memory%s (tvDenoiseWorkingBytes), MiB, %d thread%s | %s | %.2f | %.2f | %.2f (single/double %.3f) |"
                      % (coupled, t, "" if t == 1 else "s", size, d["working_MiB"], s["working_MiB"],
                         d["working_MiB"] / s["working_MiB"], s["working_MiB"] / d["working_MiB"]))
    print("\nIterations and time to the tolerance, one thread, lambda 0.1, noise sigma 0.1 "
          "(fastest of 3, interleaved):\n")
    print(open(iterations).read())


if __name__ == "__main__":
    main()
