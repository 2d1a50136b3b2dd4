"""Reading a run of tvmex_bench (Google Benchmark's JSON): per benchmark, every
repetition's record in the order of the file, its real time in ms added as "ms",
the benchmark named without the options the run appends (/min_time:..., /real_time,
/repeats:..., /iterations:...). Records of aggregates and of benchmarks that
reported an error are left out."""
import json
import re

_MS_PER_UNIT = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}


def repetitions(path):
    """The run's context and {name: [record, ...]}."""
    with open(path) as f:
        run = json.load(f)
    runs = {}
    for b in run["benchmarks"]:
        if b.get("error_occurred") or b.get("run_type") == "aggregate":
            continue
        name = re.sub(r"/(min_time|real_time|repeats|iterations)[^/]*", "", b["name"])
        runs.setdefault(name, []).append(dict(b, ms=b["real_time"] * _MS_PER_UNIT[b["time_unit"]]))
    return run["context"], runs


def fastest(path):
    """The run's context, {name: fastest ms} and {name: the fastest repetition's record}
    (the first of equals)."""
    context, runs = repetitions(path)
    best = {name: min(records, key=lambda r: r["ms"]) for name, records in runs.items()}
    return context, {name: r["ms"] for name, r in best.items()}, best
