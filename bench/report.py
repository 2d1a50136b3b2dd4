#!/usr/bin/env python3
"""Turns one benchmark run into bench/results/results.md and results.png.

Reads the Google Benchmark JSON of tvmex_bench and the peer's JSON, both from the
same run of bench/run.sh, and writes the table (ns per pixel per iteration for
smoothen, ns per pixel for roughness; ratios against the floors, the plain form and
the peer) and the plot.

usage: report.py BENCH.json PEER.json OUT_DIR
"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SIZES = ["64x64", "256x256", "512x512", "1024x1024", "2048x2048", "256x256x64"]


def load_bench(path):
    with open(path) as f:
        run = json.load(f)
    values = {}
    repetitions = 1
    for b in run["benchmarks"]:
        if b["name"].startswith("smoothen/ours/"):
            repetitions = max(repetitions, b.get("repetitions", 1))
        if b.get("error_occurred") or b.get("run_type") == "aggregate":
            continue
        name = b["name"].split("/min_time")[0].split("/iterations")[0].split("/repeats")[0]
        for counter in ("ns_per_px_it", "ns_per_px"):
            if counter in b:
                value = b[counter] * 1e9  # the counters are seconds per item
                # Repeated runs: the fastest repetition.
                values[name] = min(value, values.get(name, value))
        if name.startswith("call/"):  # whole calls: milliseconds per call
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            value = b["real_time"] * scale
            values[name] = min(value, values.get(name, value))
    run["context"]["repetitions"] = repetitions
    return run["context"], values


def pixels(size):
    n = 1
    for part in size.split("x"):
        n *= int(part)
    return n


def stream_size(size):
    # A stack is denoised slice after slice, so what must move per iteration is one
    # slice's arrays: its streaming floor is that of one slice.
    parts = size.split("x")
    return "x".join(parts[:2]) if len(parts) == 3 else size


def fmt(x):
    return "–" if x is None else (f"{x:.2f}" if x < 100 else f"{x:.0f}")


def ratio(a, b):
    return None if a is None or b is None else a / b


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


CALL_SIZES = ["512x512", "2048x2048", "256x256x64"]
CALL_ITERATIONS = [0, 1, 10, 40, 200]


def whole_call_lines(v):
    """The whole-call table: ms per call through the stand-in host, beside the steady
    kernel figure of the same run and the host's own output allocation."""
    lines = ["", "### smoothen: whole calls, ms per call", "",
             "Each deliverable's mexFunction through the stand-in host, a fresh input, output "
             "and working memory every call (random data, lambda 0.1). `host` is the host's own "
             "share of a call, measured apart: creating the output (allocation and zero fill) "
             "with the host's heap as it is during a call. `steady`: 40 iterations of the kernel "
             "figure above (a denoiser constructed once and warmed up: no set-up).", "",
             "| size | " + " | ".join(f"{n} it" for n in CALL_ITERATIONS)
             + " | host | steady 40 it | (40 it − host) / steady | (0 it − host) / steady it |",
             "|---" * (len(CALL_ITERATIONS) + 5) + "|"]
    for size in CALL_SIZES:
        calls = [v.get(f"call/smoothen/{size}/it{n}") for n in CALL_ITERATIONS]
        host = v.get(f"call/host_output/{size}")
        per_it = v.get(f"smoothen/ours/random/{size}")
        steady_it = None if per_it is None else per_it * pixels(size) * 1e-6  # ms
        steady40 = None if steady_it is None else 40 * steady_it
        call40, call0 = calls[CALL_ITERATIONS.index(40)], calls[0]
        r40 = None if None in (call40, host, steady40) else (call40 - host) / steady40
        r0 = None if None in (call0, host, steady_it) else (call0 - host) / steady_it
        lines.append(f"| {size} | " + " | ".join(fmt(c) for c in calls)
                     + f" | {fmt(host)} | {fmt(steady40)} | {fmt(r40)} | {fmt(r0)} |")
    lines += ["", "### roughness: whole calls, ms per call", "",
              "| size | whole call | kernel (ns/px above, as ms) |", "|---|---|---|"]
    for size in CALL_SIZES:
        kernel = v.get(f"roughness/ours/random/{size}")
        lines.append(f"| {size} | {fmt(v.get(f'call/roughness/{size}'))} | "
                     f"{fmt(None if kernel is None else kernel * pixels(size) * 1e-6)} |")
    return lines


def main():
    bench_path, peer_path, out = sys.argv[1:4]
    context, v = load_bench(bench_path)
    context["cpu_model"] = f"{cpu_model()}, {context.get('num_cpus', '?')} cores"
    with open(peer_path) as f:
        peer = json.load(f)
    compute = v.get("floor/compute")

    lines = [f"CPU: {context.get('cpu_model', 'unknown')} — measured {context.get('date', '')}, "
             f"one thread pinned to one core (`taskset`), on a machine shared with other builds; "
             f"every figure is the fastest of its repetitions ({context['repetitions']}; "
             f"the floors 5 to 8).",
             "", "### smoothen: ns per pixel per iteration", "",
             "| size | image | ours | reference | scikit-image | floor | ours / floor | "
             "reference / ours | peer / ours |",
             "|---|---|---|---|---|---|---|---|---|"]
    for size in SIZES:
        stream = v.get(f"floor/stream/{stream_size(size)}")
        floor = max(x for x in (compute, stream) if x is not None) if (compute or stream) else None
        for kind in ("random", "natural"):
            ours = v.get(f"smoothen/ours/{kind}/{size}")
            ref = v.get(f"smoothen/reference/{kind}/{size}")
            p = peer.get(f"{kind}/{size}")
            lines.append(f"| {size} | {kind} | {fmt(ours)} | {fmt(ref)} | {fmt(p)} | {fmt(floor)} | "
                         f"{fmt(ratio(ours, floor))} | {fmt(ratio(ref, ours))} | {fmt(ratio(p, ours))} |")
    lines += ["", f"Floor = the larger of the compute floor (one root and two divisions per "
                  f"element at AVX2 width: {fmt(compute)} ns) and the streaming floor (5 reads and "
                  f"4 writes of doubles per pixel at that size: "
                  + ", ".join(f"{s} {fmt(v.get(f'floor/stream/{s}'))}" for s in SIZES[:5])
                  + " ns; a stack's is that of one slice, as it is denoised slice by slice). "
                  "ours: 40 iterations per call, the final estimate included; reference: one.",
              ""]
    paths = [f"{name} {fmt(v.get(f'smoothen/ours{suffix}/random/512x512'))} / "
             f"{fmt(v.get(f'smoothen/ours{suffix}/natural/512x512'))}"
             for name, suffix in (("AVX2", ""), ("SSE2", "_sse2"), ("scalar", "_scalar"))]
    lines += ["Paths at 512x512 (random / natural): " + ", ".join(paths) + " ns/px/it.", ""]

    lines += ["### roughness: ns per pixel", "",
              "| size | image | ours | reference | dependent-addition bound | ours / bound | "
              "reference / ours |", "|---|---|---|---|---|---|---|"]
    for size in SIZES:
        bound = v.get(f"floor/addchain/{size}")
        for kind in ("random", "natural"):
            ours = v.get(f"roughness/ours/{kind}/{size}")
            ref = v.get(f"roughness/reference/{kind}/{size}")
            lines.append(f"| {size} | {kind} | {fmt(ours)} | {fmt(ref)} | {fmt(bound)} | "
                         f"{fmt(ratio(ours, bound))} | {fmt(ratio(ref, ours))} |")
    lines += whole_call_lines(v)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    figure, (left, right) = plt.subplots(1, 2, figsize=(12, 4.8))
    xs = [pixels(s) for s in SIZES[:5]]
    labels = SIZES[:5]

    def series(key):
        return [v.get(key.format(size=s)) for s in SIZES[:5]]

    for kind, style in (("random", "-"), ("natural", "--")):
        left.plot(xs, series("smoothen/ours/%s/{size}" % kind), "o" + style, color="C0",
                  label=f"ours ({kind})")
        left.plot(xs, series("smoothen/reference/%s/{size}" % kind), "s" + style, color="C3",
                  label=f"reference ({kind})")
        left.plot(xs, [peer.get(f"{kind}/{s}") for s in SIZES[:5]], "^" + style, color="C2",
                  label=f"scikit-image ({kind})")
    floors = [max(compute or 0, v.get(f"floor/stream/{s}") or 0) for s in SIZES[:5]]
    left.plot(xs, floors, "k:", label="floor (max of compute, streaming)")
    left.set_title("smoothen")
    left.set_ylabel("ns per pixel per iteration")
    right.plot(xs, series("roughness/ours/random/{size}"), "o-", color="C0", label="ours (random)")
    right.plot(xs, series("roughness/ours/natural/{size}"), "o--", color="C0", label="ours (natural)")
    right.plot(xs, series("roughness/reference/random/{size}"), "s-", color="C3",
               label="reference (random)")
    right.plot(xs, series("floor/addchain/{size}"), "k:", label="dependent-addition bound")
    right.set_title("roughness")
    right.set_ylabel("ns per pixel")
    for axis in (left, right):
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xticks(xs)
        axis.set_xticklabels(labels, rotation=20)
        axis.set_xlabel("image size")
        axis.grid(True, which="both", alpha=0.3)
        axis.legend(fontsize=8)
    figure.suptitle(context.get("cpu_model", ""), fontsize=9)
    figure.tight_layout()
    figure.savefig(os.path.join(out, "results.png"), dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main())
