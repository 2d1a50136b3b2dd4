#!/usr/bin/env python3
"""Holds tvDenoise's duality-gap certificate against an independent solver.

gap_cases prints small problems with the estimates tvDenoise returned after several
iteration counts, their objective P(y) and relative gap, in double and in single
precision (a single run solves the problem on its data, lambda and bound as float
holds them, which it prints). For every problem (every
slice on its own when slices are not coupled) this script solves

    minimise 1/2 ||x - b||^2 + lambda * sum_e |D x|_e   subject to x >= lowerBound

(with coupled channels e runs over the pixels and |D x|_e is the norm of the row
and column differences of every channel there, lambda_e one per pixel)

with CVXOPT's cone QP solver (second-order cones), D the forward differences under
the problem's boundary, written here from the definition and not from the C++ code.
It then checks, for every iteration count n:
  - the reported objective is P(y_n), recomputed here from y_n;
  - y_n is feasible;
  - the certificate holds: P(y_n) - gap_n * P(y_n) (the dual bound h(p_n)) does not
    exceed the optimum, and so P(y_n) - optimum <= gap_n * P(y_n);
  - the gap is >= 0 up to rounding, and after the longest run both the gap and the
    distance to the optimum are small;
  - the certified RMS distance bounds the RMS distance of y_n to the solver's
    minimiser, allowing for that minimiser's own error, which strong convexity
    bounds by sqrt(2 (P(solver's x) - best dual bound of all runs) / n), for
    rounding (1e-14 of the objective) and, for a single y, its rounding to float;
  - runs stopped at an RMS tolerance report a distance within it.
Usage: gap_certificate.py GAP_CASES_EXECUTABLE
"""
import json
import math
import subprocess
import sys

from cvxopt import matrix, solvers, spdiag, spmatrix

solvers.options.update({"show_progress": False, "abstol": 1e-12, "reltol": 1e-12,
                        "feastol": 1e-12, "maxiters": 400})


def differences(rows, cols, slices, coupled, boundary, spacing=(1.0, 1.0, 1.0)):
    """Forward differences divided by the grid spacing (hy, hx, hz): for each element e,
    a list of (sparse row) components."""
    def index(i, j, k):
        return i + rows * (j + cols * k)

    hy, hx, hz = spacing
    axes = [(rows, lambda i, j, k: (i + 1, j, k), lambda i, j, k: i, hy),
            (cols, lambda i, j, k: (i, j + 1, k), lambda i, j, k: j, hx)]
    if coupled:
        axes.append((slices, lambda i, j, k: (i, j, k + 1), lambda i, j, k: k, hz))
    out = []
    for k in range(slices):
        for j in range(cols):
            for i in range(rows):
                e = index(i, j, k)
                components = []
                for extent, step, position, h in axes:
                    if position(i, j, k) + 1 < extent:
                        components.append({e: 1.0 / h, index(*step(i, j, k)): -1.0 / h})
                    elif boundary == "zero":
                        components.append({e: 1.0 / h})  # the neighbour outside is 0
                    else:
                        components.append({})        # replicate: no difference
                out.append(components)
    return out


def channel_differences(rows, cols, channels, boundary, spacing=(1.0, 1.0, 1.0)):
    """Coupled channels: for each pixel the row and column differences of every
    channel divided by the spacing (hy, hx), channel c of pixel (i, j) at
    i + rows * (j + cols * c)."""
    def index(i, j, c):
        return i + rows * (j + cols * c)

    hy, hx = spacing[0], spacing[1]
    out = []
    for j in range(cols):
        for i in range(rows):
            components = []
            for c in range(channels):
                for inside, neighbour, h in ((i + 1 < rows, (i + 1, j), hy), (j + 1 < cols, (i, j + 1), hx)):
                    if inside:
                        components.append({index(i, j, c): 1.0 / h, index(*neighbour, c): -1.0 / h})
                    elif boundary == "zero":
                        components.append({index(i, j, c): 1.0 / h})
                    else:
                        components.append({})
            out.append(components)
    return out


def objective(x, b, lam, diffs):
    """P(x); lam is one lambda, or a list of lambda_e (one per norm)."""
    weights = lam if isinstance(lam, list) else [lam] * len(diffs)
    fidelity = sum(0.5 * (xi - bi) ** 2 for xi, bi in zip(x, b))
    variation = 0.0
    for weight, components in zip(weights, diffs):
        variation += weight * math.sqrt(sum(sum(w * x[c] for c, w in comp.items()) ** 2
                                            for comp in components))
    return fidelity + variation


def solve(b, lam, bound, diffs):
    """Optimum of the problem by a cone QP in (x, t): t_e >= |D x|_e."""
    n = len(b)
    m = len(diffs)  # norms: one per element, or per pixel of coupled channels
    d = len(diffs[0])
    P = spdiag([1.0] * n + [0.0] * m)
    q = matrix([-v for v in b] + (list(lam) if isinstance(lam, list) else [lam] * m))
    values, rowsG, colsG, h = [], [], [], []
    row = 0
    if bound is not None:
        for e in range(n):  # s = x - bound >= 0
            values.append(-1.0); rowsG.append(row); colsG.append(e); h.append(-bound)
            row += 1
    for e, components in enumerate(diffs):  # s = (t_e, D x_e) in the cone
        values.append(-1.0); rowsG.append(row); colsG.append(n + e); h.append(0.0)
        row += 1
        for comp in components:
            for c, w in comp.items():
                values.append(-w); rowsG.append(row); colsG.append(c)
            h.append(0.0)
            row += 1
    G = spmatrix(values, rowsG, colsG, (row, n + m))
    dims = {"l": n if bound is not None else 0, "q": [d + 1] * m, "s": []}
    solution = solvers.coneqp(P, q, G, matrix(h), dims)
    x = list(solution["x"][:n])
    if bound is not None:
        x = [max(v, bound) for v in x]
    # An upper bound of the optimum: the objective of a feasible point, evaluated here.
    return objective(x, b, lam, diffs), x


def main():
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    runs = [json.loads(line) for line in lines]
    failures = []
    optima = {}
    minimisers = {}
    distances = []  # (label, key, size, RMS distance to the solver's x, certified, float y)
    dual_bounds = {}
    for run in runs:
        rows, cols, slices = run["rows"], run["cols"], run["slices"]
        coupled = run["coupling"] == "volume"
        bound = run["lowerBound"]
        channels = run["channels"] if run["coupling"] == "channels" else 1
        images = slices // channels
        parts = [(0, slices)] if coupled else [(k, 1) for k in range(images)]
        for report, (first, depth) in enumerate(parts):
            plane = rows * cols
            # The elements of the part: its slices, or x(:, :, p, c) for every channel c.
            elements = [plane * (first + images * c) + e
                        for c in range(channels) for e in range(plane * depth)]
            b = [run["x"][e] for e in elements]
            y = [run["y"][e] for e in elements]
            if run["coupling"] == "channels":
                diffs = channel_differences(rows, cols, channels, run["boundary"],
                                            run.get("spacing", (1.0, 1.0, 1.0)))
            else:
                diffs = differences(rows, cols, depth, coupled, run["boundary"],
                                    run.get("spacing", (1.0, 1.0, 1.0)))
            single = run["computes"] == "single"
            # Coupled channels take one lambda per pixel of image `first`.
            weighed = ([plane * first + e for e in range(plane)] if run["coupling"] == "channels"
                       else elements)
            lam = [run["weights"][e] for e in weighed] if "weights" in run else run["lambda"]
            key = (run["name"], run["element"], report)
            if key not in optima:
                optima[key], minimisers[key] = solve(b, lam, bound, diffs)
            best = optima[key]
            stopped = run["rmsTolerance"] > 0
            label = "%s %s part %d after %d iterations" % (run["name"], run["element"], report,
                                                          run["ran"][report])
            if stopped:
                label += " (RMS tolerance %g)" % run["rmsTolerance"]
            value = objective(y, b, lam, diffs)
            reported = run["objective"][report]
            gap = run["gap"][report]
            slack = 1e-9 * best
            # A single run widened to double reports the objective of its double
            # estimate, which it returns rounded to float.
            rounded = run["element"] == "single" and not single
            if abs(value - reported) > (1e-6 if rounded else 1e-12) * value:
                failures.append("%s: objective %.17g reported, %.17g recomputed" % (label, reported, value))
            if bound is not None and min(y) < bound:
                failures.append("%s: estimate below the bound" % label)
            if gap < -1e-13:
                failures.append("%s: negative gap %.3g" % (label, gap))
            if reported - gap * reported > best + slack:
                failures.append("%s: dual bound %.17g above the optimum %.17g"
                                % (label, reported - gap * reported, best))
            dual_bounds[key] = max(dual_bounds.get(key, -math.inf), reported - gap * reported)
            truth = math.sqrt(sum((u - v) ** 2 for u, v in zip(y, minimisers[key])) / len(y))
            rounding = 2.0 ** -24 * max(abs(v) for v in y) if run["element"] == "single" else 0.0
            distances.append((label, key, len(y), truth, run["distance"][report], rounding))
            if stopped and not run["distance"][report] <= run["rmsTolerance"]:
                failures.append("%s: stopped at a certified distance %.3g" % (label, run["distance"][report]))
            if not stopped and run["iterations"] == max(r["iterations"] for r in runs if r["name"] == run["name"]):
                # A float iteration ends where float's rounding of its steps leaves it.
                converged = 1e-5 if single else 1e-8
                if gap > converged or value - best > converged * best:
                    failures.append("%s: not converged (gap %.3g, excess %.3g)"
                                    % (label, gap, (value - best) / best))
            print("%-40s P(y) %.12f  optimum %.12f  excess %9.2e  gap %9.2e"
                  % (label, value, best, (value - best) / best, gap))
    for label, key, size, truth, certified, rounding in distances:
        own = math.sqrt(2 * (max(optima[key] - dual_bounds[key], 0.0) + 1e-14 * optima[key]) / size)
        if truth > certified + own + rounding:
            failures.append("%s: RMS distance %.6g to the minimiser above the certified %.6g "
                            "(+ %.2g for the solver, %.2g for float)" % (label, truth, certified, own, rounding))
        print("%-40s RMS distance %9.3e  certified %9.3e  (solver within %8.1e)"
              % (label, truth, certified, own))
    if failures:
        print("\n".join(failures))
        return 1
    print("certificate holds in all %d runs" % len(runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
