#!/usr/bin/env python3
"""The single-precision columns of the stopping-rule table (bench/stop_table.cpp's
output) in markdown: per image, noise and lambda the iterations and time of the
default stop in double -> single, single / double, and the single result's RMS
distance to the long-run reference (relative to its range); then a summary. Given
several outputs of the table (runs of the same build), each time is the fastest of
them all.

usage: report_stop.py stop_table.txt [more.txt ...]
"""
import statistics
import sys


def rows(path):
    for line in open(path):
        if "|" not in line or line.startswith("image"):
            continue
        parts = [p.split() for p in line.split("|")]
        name, sigma, lam, coupling, _ = parts[0]
        new, single = parts[3], parts[5]
        yield {"image": name, "sigma": float(sigma), "lambda": float(lam), "coupling": coupling,
               "d_it": int(new[0]), "d_s": float(new[1]), "d_rms": float(new[2]),
               "s_it": int(single[0]), "s_s": float(single[1]), "s_rms": float(single[2]),
               "ratio": float(parts[6][0])}


def pooled(paths):
    table = {}
    for path in paths:
        for r in rows(path):
            key = (r["image"], r["sigma"], r["lambda"], r["coupling"])
            if key in table:
                table[key]["d_s"] = min(table[key]["d_s"], r["d_s"])
                table[key]["s_s"] = min(table[key]["s_s"], r["s_s"])
            else:
                table[key] = r
    for r in table.values():
        r["ratio"] = r["s_s"] / r["d_s"]
    return list(table.values())


def main():
    table = pooled(sys.argv[1:])
    print("| image | sigma | lambda/sigma 0.5 | 1 | 2 | 4 |")
    print("|---|---|---|---|---|---|")
    keys = []
    for r in table:
        key = (r["image"], r["coupling"], r["sigma"])
        if key not in keys:
            keys.append(key)
    for image, coupling, sigma in keys:
        cells = []
        for r in table:
            if (r["image"], r["coupling"], r["sigma"]) != (image, coupling, sigma):
                continue
            cells.append("%d→%d it, %.1f→%.1f ms (%.2f), %.1e" % (
                r["d_it"], r["s_it"], r["d_s"] * 1e3, r["s_s"] * 1e3, r["ratio"], r["s_rms"]))
        label = image if image != "ch2" else "ch2 (%s)" % coupling
        print("| %s | %g | %s |" % (label, sigma, " | ".join(cells)))
    ratios = [r["ratio"] for r in table]
    vol = [r["ratio"] for r in table if r["coupling"] == "volume"]
    same = sum(r["s_it"] == r["d_it"] for r in table)
    differing = ["%s sigma %g lambda %g %s: %d -> %d" % (r["image"], r["sigma"], r["lambda"], r["coupling"],
                                                         r["d_it"], r["s_it"])
                 for r in table if r["s_it"] != r["d_it"]]
    print("\n%d runs: single / double time median %.2f (%.2f – %.2f); 'volume' median %.2f "
          "(%.2f – %.2f); the same iterations in %d; single RMS to the reference at most %.1e "
          "(median %.1e), double at most %.1e; single iterations / double %.2f – %.2f."
          % (len(table), statistics.median(ratios), min(ratios), max(ratios),
             statistics.median(vol) if vol else float("nan"), min(vol) if vol else float("nan"),
             max(vol) if vol else float("nan"), same, max(r["s_rms"] for r in table),
             statistics.median(r["s_rms"] for r in table), max(r["d_rms"] for r in table),
             min(r["s_it"] / r["d_it"] for r in table), max(r["s_it"] / r["d_it"] for r in table)))
    if differing:
        print("Iterations that differ (double -> single): " + "; ".join(differing) + ".")


if __name__ == "__main__":
    main()
