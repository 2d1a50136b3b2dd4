#!/usr/bin/env python3
"""scikit-image's denoise_tv_chambolle per iteration, on the benchmarks' images.

The peer a user would pick instead of smoothen. Its cost per iteration is the
difference between runs of K + 2 and 2 iterations (so allocation and set-up drop
out), divided by K and by the pixels; eps = -inf keeps it from stopping early.
The stack is denoised slice by slice, as smoothen does (a 3-D call would couple the
slices). Best of three repetitions. Writes JSON: {"<kind>/<size>": ns_per_px_it}.

usage: peer_skimage.py IMAGE_DIR OUT.json
"""
import json
import os
import sys
import time

import numpy as np
from skimage.restoration import denoise_tv_chambolle

SIZES = [(64, 64, 1), (256, 256, 1), (512, 512, 1), (1024, 1024, 1), (2048, 2048, 1),
         (256, 256, 64)]
WEIGHT = 0.1


def image(kind, rows, cols, slices, image_dir):
    if kind == "random":
        return np.random.default_rng(12345).random((rows, cols, slices))
    path = os.path.join(image_dir, f"natural_{rows}x{cols}x{slices}.f64")
    flat = np.fromfile(path, dtype=np.float64)
    return flat.reshape((rows, cols, slices), order="F")


def run(stack, iterations):
    start = time.perf_counter()
    for k in range(stack.shape[2]):
        denoise_tv_chambolle(stack[:, :, k], weight=WEIGHT, eps=-np.inf, max_num_iter=iterations)
    return time.perf_counter() - start


def per_iteration(stack):
    pixels = stack.size
    extra = 20 if pixels <= 512 * 512 else 4
    if stack.shape[2] > 1:
        extra = 4
    best = float("inf")
    for _ in range(3):
        base = run(stack, 2)
        longer = run(stack, 2 + extra)
        best = min(best, (longer - base) / extra / pixels * 1e9)
    return best


def main():
    image_dir, out = sys.argv[1], sys.argv[2]
    results = {}
    for kind in ("random", "natural"):
        for rows, cols, slices in SIZES:
            name = f"{rows}x{cols}" + (f"x{slices}" if slices != 1 else "")
            results[f"{kind}/{name}"] = per_iteration(image(kind, rows, cols, slices, image_dir))
            print(f"peer {kind}/{name}: {results[f'{kind}/{name}']:.2f} ns/px/it", flush=True)
    with open(out, "w") as f:
        json.dump(results, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
