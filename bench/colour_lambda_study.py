#!/usr/bin/env python3
"""Where the colour error of coupled channels comes from on one photo: the scores of
both couplings along a fine grid of lambda, on several noise draws.

For each photo and sigma given, with the photos, noise, tool and scores of
bench/colour_quality.py: both couplings at every lambda of FINE (sigma times it) on
DRAWS noise draws (the first is the table's). Printed per draw: each coupling's
lambda of best PSNR on the table's grid and on FINE with its scores there, the
lambda and value of its least dE00 and least flat chroma on FINE, and the
iterations its runs took; then the dE00 of the best-PSNR results split by the clean
photo's lightness (L* < 10, 10 - 30, >= 30) and the share of values the clipping to
0..1 changed. Writes OUT_DIR/lambda_study.json. The environment may set the
stop (TVMEX_COLOUR_STOP, the tool's options, e.g. "--rms 1e-4 --iterations 5000")
and the part of FINE studied (FINE_FROM, FINE_TO).

usage: colour_lambda_study.py TVMEX_COLOUR_DENOISE OUT_DIR THREADS DRAWS PHOTO:SIGMA...
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import colour_quality as cq  # noqa: E402

FINE = [g for g in (round(0.5 + 0.025 * k, 3) for k in range(61))  # 0.5 .. 2.0
        if float(os.environ.get("FINE_FROM", 0)) <= g <= float(os.environ.get("FINE_TO", 9))]
STOP = os.environ.get("TVMEX_COLOUR_STOP", "").split()


def denoise(tool, noisy, coupling, lambdas, threads):
    rows, cols, channels = noisy.shape
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "x.f64"), os.path.join(folder, "y.f64")
        noisy.transpose(2, 1, 0).tofile(source)
        run = subprocess.run([tool, source, str(rows), str(cols), str(channels), coupling, str(threads),
                              target] + STOP + ["%.17g" % v for v in lambdas], check=True, capture_output=True,
                             text=True)
        flat = np.fromfile(target)
    iterations = [int(line.split()[1]) for line in run.stdout.splitlines()]
    per = len(iterations) // len(lambdas)
    results = [flat[k * noisy.size:(k + 1) * noisy.size].reshape(channels, cols, rows).transpose(2, 1, 0)
               for k in range(len(lambdas))]
    return results, [max(iterations[k * per:(k + 1) * per]) for k in range(len(lambdas))]


def lightness_split(clean_lab, lab_clean, result):
    lab = cq.srgb_to_lab(result)
    de = cq.ciede2000(lab_clean, lab)
    light = clean_lab[..., 0]
    out = {}
    for name, mask in (("L<10", light < 10), ("10<=L<30", (light >= 10) & (light < 30)), ("L>=30", light >= 30)):
        out[name] = {"share": float(mask.mean()), "de00": float(de[mask].mean()) if mask.any() else None,
                     "contribution": float(de[mask].sum() / de.size)}
    return out


def study(tool, name, sigma, threads, draws):
    clean = cq.load(name)
    lab_clean = cq.srgb_to_lab(clean)
    flat = cq.flat_mask(lab_clean)
    s = cq.SIGMAS.index(sigma) if sigma in cq.SIGMAS else 0
    photo_index = cq.PHOTOS.index(name) if name in cq.PHOTOS else 100
    grid = sorted(set(FINE) | set(g for g in cq.GRID if FINE[0] <= g <= FINE[-1]))
    rows = []
    for draw in range(draws):
        seed = 20261226 + 10 * photo_index + s + 1000 * draw
        noisy = clean + sigma * np.random.default_rng(seed).standard_normal(clean.shape)
        row = {"photo": name, "sigma": sigma, "draw": draw, "seed": seed}
        for coupling in ("slices", "channels"):
            results, iterations = denoise(tool, noisy, coupling, [sigma * g for g in grid], threads)
            graded = [cq.scores(clean, y, lab_clean, flat) for y in results]
            coarse = [k for k, g in enumerate(grid) if g in cq.GRID]
            fine = [k for k, g in enumerate(grid) if g in FINE]
            pick = lambda ks, key, best: best(ks, key=lambda k: graded[k][key])  # noqa: E731
            bc, bf = pick(coarse, "psnr", max), pick(fine, "psnr", max)
            be, bh = pick(fine, "de00", min), pick(fine, "chroma", min)
            row[coupling] = {
                "coarse": dict(graded[bc], lam=grid[bc]), "fine": dict(graded[bf], lam=grid[bf]),
                "least_de00": {"lam": grid[be], "de00": graded[be]["de00"], "psnr": graded[be]["psnr"]},
                "least_chroma": {"lam": grid[bh], "chroma": graded[bh]["chroma"]},
                "most_iterations": max(iterations), "iterations_at_coarse_best": iterations[bc],
                "clipped_share": float(np.mean((results[bc] < 0) | (results[bc] > 1))),
                "by_lightness": lightness_split(lab_clean, lab_clean, results[bc]),
                "curve": [{"lam": grid[k], **graded[k], "iterations": iterations[k]} for k in range(len(grid))],
            }
        rows.append(row)
        a, b = row["slices"], row["channels"]
        print("%s sigma %.2f draw %d" % (name, sigma, draw))
        for label in ("coarse", "fine"):
            print("  best PSNR on %-6s  slices %.2f: %.3f dB dE00 %.4f chroma %.4f | channels %.2f: %.3f dB "
                  "dE00 %.4f chroma %.4f | dE00 ch-sl %+.4f chroma ch-sl %+.4f" % (
                      label, a[label]["lam"], a[label]["psnr"], a[label]["de00"], a[label]["chroma"],
                      b[label]["lam"], b[label]["psnr"], b[label]["de00"], b[label]["chroma"],
                      b[label]["de00"] - a[label]["de00"], b[label]["chroma"] - a[label]["chroma"]))
        print("  least dE00 (fine)  slices %.4f at %.3f (%.2f dB) | channels %.4f at %.3f (%.2f dB)" % (
            a["least_de00"]["de00"], a["least_de00"]["lam"], a["least_de00"]["psnr"],
            b["least_de00"]["de00"], b["least_de00"]["lam"], b["least_de00"]["psnr"]))
        print("  least chroma (fine) slices %.4f at %.3f | channels %.4f at %.3f" % (
            a["least_chroma"]["chroma"], a["least_chroma"]["lam"], b["least_chroma"]["chroma"],
            b["least_chroma"]["lam"]))
        print("  iterations: most slices %d channels %d; at best slices %d channels %d; clipped %.3f %.3f" % (
            a["most_iterations"], b["most_iterations"], a["iterations_at_coarse_best"],
            b["iterations_at_coarse_best"], a["clipped_share"], b["clipped_share"]))
        for part in a["by_lightness"]:
            x, y = a["by_lightness"][part], b["by_lightness"][part]
            if x["de00"] is None:
                continue
            print("  %-9s share %.3f  dE00 slices %.4f channels %.4f  contribution slices %.4f channels %.4f" % (
                part, x["share"], x["de00"], y["de00"], x["contribution"], y["contribution"]))
        sys.stdout.flush()
    return rows


def main():
    tool, out, threads, draws = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(out, exist_ok=True)
    rows = []
    for photo in sys.argv[5:]:
        name, sigma = photo.split(":")
        rows += study(tool, name, float(sigma), threads, draws)
    with open(os.path.join(out, "lambda_study.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
