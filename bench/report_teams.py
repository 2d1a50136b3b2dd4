#!/usr/bin/env python3
"""Turns one run of the teams/ benchmarks (bench/run_teams.sh) into a markdown table.

Per coupling and shape: the whole call at 40 iterations on one thread and on the
default team (set-up included: the call chooses and starts its team, obtains and first
touches its memory, evaluates the gap once), their ratio, and the steady cost of one
more iteration, (call at 200 - call at 40) / 160, which cancels everything paid once per
call (set-up excluded), on both, with its ratio. Each figure is the fastest repetition.

usage: report_teams.py BENCH.json LOAD_BEFORE LOAD_AFTER
"""
import re
import sys

from bench_json import repetitions


def load(path):
    context, runs = repetitions(path)
    times = {name: min(r["ms"] for r in records) for name, records in runs.items()}
    teams = {name: int(records[-1].get("team", 0)) for name, records in runs.items()}
    return context, times, teams


def main():
    context, times, teams = load(sys.argv[1])
    print(f"denoiseTV, default team against one thread ({context.get('num_cpus')} CPUs, "
          f"load average {sys.argv[2]} -> {sys.argv[3]}; fastest of the repetitions)\n")
    print("| coupling | shape | team | 40 it., 1 thread (ms) | default (ms) | default / 1 | "
          "steady ns/px/it, 1 thread | default | default / 1 |")
    print("|---|---|---|---|---|---|---|---|---|")
    shapes = []
    for name in times:
        m = re.match(r"teams/call/(\w+)/([0-9x]+)/it40/t1$", name)
        if m:
            shapes.append((m.group(1), m.group(2)))
    for coupling, shape in shapes:
        base = f"teams/call/{coupling}/{shape}"
        px = 1
        for e in shape.split("x"):
            px *= int(e)
        row = [coupling, shape, str(teams.get(base + "/it40/default", ""))]
        one, dflt = times.get(base + "/it40/t1"), times.get(base + "/it40/default")
        row += [f"{one:.3f}", f"{dflt:.3f}", f"{dflt / one:.2f}"] if one and dflt else ["", "", ""]
        steady = []
        for t in ("t1", "default"):
            a, b = times.get(f"{base}/it40/{t}"), times.get(f"{base}/it200/{t}")
            steady.append((b - a) / 160 / px * 1e6 if a and b else None)
        if all(s is not None for s in steady):
            row += [f"{steady[0]:.2f}", f"{steady[1]:.2f}", f"{steady[1] / steady[0]:.2f}"]
        else:
            row += ["", "", ""]
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
