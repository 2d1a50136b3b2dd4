#!/usr/bin/env python3
"""Turns one run of the thread benchmarks into bench/results/threads.md and threads.png.

Reads the Google Benchmark JSON that bench/run_threads.sh wrote (threads/ group of
tvmex_bench: whole calls of denoiseTV on T threads and of smoothen, and the streaming
and compute floors on T workers, all from the same run) and writes, per size:
  - the whole call at 40 iterations (ms, ns per pixel per iteration, speed-up over one
    thread), set-up included: starting the threads, obtaining and first touching the
    working memory, the final estimate and one evaluation of the duality gap;
  - the steady cost of one more iteration, (call at 200 - call at 40) / 160, which
    cancels everything paid once per call (set-up excluded), and its speed-up;
  - beside them the floors on as many threads: the fused pass moves about 18 bytes per
    pixel per iteration (4 iterations per sweep of source, r, s, pPrev, qPrev), so the
    bandwidth floor is 18 B / (streaming GB/s); the compute floor is one root and two
    divisions per pixel at AVX2 width on T threads;
  - the host's own part of every call (threads/host_output: the output created and
    zero-filled on the calling thread, which no thread count changes) and the whole
    call's speed-up without it;
  - the compute floor's own speed-up over one thread: how far this machine's cores
    scale on arithmetic alone;
  - smoothen on the same work (one thread by design), against denoiseTV on one thread.

Also writes threads-summary.md (steady ns per pixel per iteration per size and
thread count, with the steady and the whole-call speed-ups, and the floors) and
threads-targets.md (each target with the figure this run measured for it).

usage: report_threads.py BENCH.json LOAD_BEFORE LOAD_AFTER OUT_DIR
"""
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from bench_json import fastest  # noqa: E402

SIZES = ["512x512", "2048x2048", "4096x4096", "256x256x64"]
BYTES_PER_PIXEL_ITERATION = 18.0


def load(path):
    # name -> fastest real time in ms, and the fastest repetition's counters
    return fastest(path)


def pixels(size):
    n = 1
    for part in size.split("x"):
        n *= int(part)
    return n


def fmt(x, digits=2):
    if x is None:
        return "–"
    return f"{x:.{digits}f}" if x < 100 else f"{x:.0f}"


def main(bench_path, load_before, load_after, out_dir):
    context, times, counters = load(bench_path)
    threads = sorted({int(m.group(1)) for n in times for m in [re.search(r"/t(\d+)$", n)] if m})
    stream = {t: counters[f"threads/floor/stream/t{t}"]["GB_per_s"]
              for t in threads if f"threads/floor/stream/t{t}" in counters}
    compute = {t: counters[f"threads/floor/compute/t{t}"]["ns_per_px"] * 1e9
               for t in threads if f"threads/floor/compute/t{t}" in counters}

    lines = [
        "# denoiseTV on several threads",
        "",
        f"One run of `bash bench/run_threads.sh` on {context.get('host_name', '?')}: "
        f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
        f"load average {load_before} before and {load_after} after the run. Every figure is "
        "the fastest of its repetitions. Whole calls through the stand-in host "
        "(`'Boundary','zero'`, `'Tolerance',0`, lower bound 0: the work of "
        "`smoothen(x, 0.1, N)`); ns per pixel per iteration.",
        "",
        "- *call 40*: the whole call with 40 iterations, set-up included (threads started, "
        "memory obtained and first touched, final estimate, one gap evaluation);",
        "- *without host*: call 40 less the host's own output allocation (measured alone in "
        "the same run), the part of the call the threads can share;",
        "- *steady*: one more iteration, (call 200 − call 40) / 160: set-up excluded;",
        "- *floors* on as many threads: bandwidth, 18 bytes per pixel per iteration at the "
        "streaming rate (2 reads + 1 write); compute, one root and two divisions per pixel "
        "at AVX2 width, and that floor's own speed-up over one thread (how far the machine's "
        "cores scale on arithmetic).",
        "",
    ]
    plot = {}
    for size in SIZES:
        px = pixels(size)
        base40 = times.get(f"threads/call/denoiseTV/{size}/it40/t1")
        base200 = times.get(f"threads/call/denoiseTV/{size}/it200/t1")
        if base40 is None:
            continue
        host = times.get(f"threads/host_output/{size}")
        lines += [f"## {size.replace('x', '×')}", ""]
        if host is not None:
            lines += [f"The host's output allocation alone: {fmt(host, 2)} ms per call.", ""]
        lines += ["| threads | call 40 (ms) | call 40 (ns/px/it) | speed-up | without host: speed-up "
                  "| steady (ns/px/it) | speed-up | efficiency per thread | bandwidth floor "
                  "| compute floor | its speed-up |",
                  "|---|---|---|---|---|---|---|---|---|---|---|"]
        steady1 = None if base200 is None else (base200 - base40) * 1e6 / (160 * px)
        rows = []
        for t in threads:
            c40 = times.get(f"threads/call/denoiseTV/{size}/it40/t{t}")
            c200 = times.get(f"threads/call/denoiseTV/{size}/it200/t{t}")
            if c40 is None:
                continue
            steady = None if c200 is None else (c200 - c40) * 1e6 / (160 * px)
            speedup40 = base40 / c40
            speedup = None if steady is None or steady1 is None or steady <= 0 else steady1 / steady
            bandwidth = None if t not in stream else BYTES_PER_PIXEL_ITERATION / stream[t]
            bare = None if host is None or c40 <= host else (base40 - host) / (c40 - host)
            machine = None if not compute.get(t) or 1 not in compute else compute[1] / compute[t]
            rows.append((t, speedup40, speedup))
            lines.append(
                f"| {t} | {fmt(c40, 1)} | {fmt(c40 * 1e6 / (40 * px), 3)} | {fmt(speedup40)}× "
                f"| {fmt(bare)}× | {fmt(steady, 3)} | {fmt(speedup)}× | "
                f"{fmt(None if speedup is None else 100 * speedup / t, 0)} % "
                f"| {fmt(bandwidth, 3)} | {fmt(compute.get(t), 3)} | {fmt(machine)}× |")
        plot[size] = rows
        s40 = times.get(f"threads/call/smoothen/{size}/it40")
        s200 = times.get(f"threads/call/smoothen/{size}/it200")
        if s40 is not None:
            steady_s = None if s200 is None else (s200 - s40) * 1e6 / (160 * px)
            lines += ["", f"smoothen on the same work: call 40 {fmt(s40, 1)} ms "
                      f"({fmt(s40 * 1e6 / (40 * px), 3)} ns/px/it), steady {fmt(steady_s, 3)} ns/px/it; "
                      f"denoiseTV on one thread / smoothen: call 40 {fmt(base40 / s40, 3)}, steady "
                      f"{fmt(None if steady_s is None or steady1 is None else steady1 / steady_s, 3)}."]
        lines.append("")
    # The compact table for the README: steady ns per pixel per iteration and speed-up
    # over one thread, whole-call speed-up at 40 iterations in brackets.
    summary = ["| size | " + " | ".join(f"{t} thread{'s' if t > 1 else ''}" for t in threads) + " |",
               "|---|" + "---|" * len(threads)]
    for size in SIZES:
        if size not in plot:
            continue
        px = pixels(size)
        cells = []
        for t in threads:
            c40 = times.get(f"threads/call/denoiseTV/{size}/it40/t{t}")
            c200 = times.get(f"threads/call/denoiseTV/{size}/it200/t{t}")
            row = next((r for r in plot[size] if r[0] == t), None)
            if c40 is None or c200 is None or row is None:
                cells.append("–")
                continue
            steady = (c200 - c40) * 1e6 / (160 * px)
            cells.append(f"{steady:.3f} ({fmt(row[2])}×; {fmt(row[1])}×)")
        summary.append(f"| {size.replace('x', '×')} | " + " | ".join(cells) + " |")
    summary.append("| floors: bandwidth / compute | " + " | ".join(
        f"{fmt(None if t not in stream else BYTES_PER_PIXEL_ITERATION / stream[t], 3)} / "
        f"{fmt(compute.get(t), 3)}" for t in threads) + " |")
    summary.append("| compute floor's own speed-up | " + " | ".join(
        f"{fmt(None if not compute.get(t) or 1 not in compute else compute[1] / compute[t])}×"
        for t in threads) + " |")
    with open(os.path.join(out_dir, "threads-summary.md"), "w") as f:
        f.write("\n".join(summary) + "\n")

    # The targets, each as measured in this run.
    most = max(threads)

    def steady_of(size, t):
        c40 = times.get(f"threads/call/denoiseTV/{size}/it40/t{t}")
        c200 = times.get(f"threads/call/denoiseTV/{size}/it200/t{t}")
        return None if c40 is None or c200 is None else (c200 - c40) * 1e6 / (160 * pixels(size))

    def speedups(size):
        c1 = times.get(f"threads/call/denoiseTV/{size}/it40/t1")
        cn = times.get(f"threads/call/denoiseTV/{size}/it40/t{most}")
        host = times.get(f"threads/host_output/{size}")
        s1, sn = steady_of(size, 1), steady_of(size, most)
        whole = None if c1 is None or cn is None else c1 / cn
        bare = None if whole is None or host is None or cn <= host else (c1 - host) / (cn - host)
        steady = None if s1 is None or sn is None or sn <= 0 else s1 / sn
        return whole, bare, steady

    def verdict(value, goal, at_least=True):
        if value is None:
            return "not measured"
        met = value >= goal if at_least else value <= goal
        return "met" if met else "not met"

    targets = [f"Targets on {most} threads, as measured in this run "
               f"(compute floor on {most} threads: {fmt(compute.get(1))} / {fmt(compute.get(most), 3)} = "
               f"{fmt(None if not compute.get(most) else compute.get(1) / compute.get(most))}× "
               f"over one thread, streaming {fmt(stream.get(1), 1)} → {fmt(stream.get(most), 1)} GB/s: "
               "how much of the machine the run had):", ""]
    for size, goal, label in (("2048x2048", 8.0, "2048², 40 iterations: ≥ 8× over one thread"),
                              ("256x256x64", 10.0, "256×256×64: ≥ 10× over one thread"),
                              ("512x512", 5.0, "512²: ≥ 5× over one thread")):
        whole, bare, steady = speedups(size)
        targets.append(f"- {label}: whole call {fmt(whole)}× ({verdict(whole, goal)}; "
                       f"{fmt(bare)}× without the host's output allocation), "
                       f"steady {fmt(steady)}× ({verdict(steady, goal)})")
    sn = steady_of("2048x2048", most)
    targets.append(f"- 2048², steady ≤ 0.3 ns/px/it on {most} threads: {fmt(sn, 3)} "
                   f"({verdict(sn, 0.3, at_least=False)})")
    for size in SIZES:
        s40 = times.get(f"threads/call/smoothen/{size}/it40")
        s200 = times.get(f"threads/call/smoothen/{size}/it200")
        c40 = times.get(f"threads/call/denoiseTV/{size}/it40/t1")
        if s40 is None or c40 is None:
            continue
        whole = c40 / s40
        steady_s = None if s200 is None else (s200 - s40) * 1e6 / (160 * pixels(size))
        steady1 = steady_of(size, 1)
        steady = None if steady_s is None or steady1 is None else steady1 / steady_s
        targets.append(f"- one thread within 5 % of smoothen, {size.replace('x', '×')} (time ratio): "
                       f"whole call {fmt(whole, 3)} ({verdict(whole, 1.05, at_least=False)}), steady "
                       f"{fmt(steady, 3)} ({verdict(steady, 1.05, at_least=False)})")
    with open(os.path.join(out_dir, "threads-targets.md"), "w") as f:
        f.write("\n".join(targets) + "\n")
    lines += ["## Targets", ""] + targets[2:] + [""]

    lines += ["## Floors", "", "| threads | streaming GB/s | compute ns/px (all threads) |", "|---|---|---|"]
    for t in threads:
        lines.append(f"| {t} | {fmt(stream.get(t), 1)} | {fmt(compute.get(t), 3)} |")
    lines.append("")
    with open(os.path.join(out_dir, "threads.md"), "w") as f:
        f.write("\n".join(lines))

    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2))
    top = max(threads)
    axes[0].plot([1, top], [1, top], color="0.7", linestyle="--", label="ideal")
    for size, rows in plot.items():
        ts = [r[0] for r in rows]
        line, = axes[0].plot(ts, [r[2] if r[2] else float("nan") for r in rows], marker="o",
                             label=f"{size} steady")
        axes[0].plot(ts, [r[1] for r in rows], marker="x", linestyle=":", color=line.get_color(),
                     label=f"{size} call 40")
    if 1 in compute:
        axes[0].plot(threads, [compute[1] / compute[t] if compute.get(t) else float("nan")
                               for t in threads], color="k", linestyle=":",
                     label="compute floor's own")
    axes[0].set_xlabel("threads")
    axes[0].set_ylabel("speed-up over one thread")
    axes[0].legend(fontsize=7)
    axes[0].grid(alpha=0.3)
    for size in plot:
        px = pixels(size)
        ts, ns = [], []
        for t in threads:
            c40 = times.get(f"threads/call/denoiseTV/{size}/it40/t{t}")
            c200 = times.get(f"threads/call/denoiseTV/{size}/it200/t{t}")
            if c40 is not None and c200 is not None:
                ts.append(t)
                ns.append((c200 - c40) * 1e6 / (160 * px))
        axes[1].plot(ts, ns, marker="o", label=f"{size} steady")
    axes[1].plot(threads, [BYTES_PER_PIXEL_ITERATION / stream[t] if t in stream else float("nan")
                           for t in threads], color="k", linestyle="--", label="bandwidth floor")
    axes[1].plot(threads, [compute.get(t, float("nan")) for t in threads], color="k",
                 linestyle=":", label="compute floor")
    axes[1].set_xlabel("threads")
    axes[1].set_ylabel("ns per pixel per iteration")
    axes[1].set_yscale("log")
    axes[1].legend(fontsize=7)
    axes[1].grid(alpha=0.3, which="both")
    fig.suptitle(f"denoiseTV on several threads (load {load_before} → {load_after})", fontsize=10)
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, "threads.png"), dpi=110)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
