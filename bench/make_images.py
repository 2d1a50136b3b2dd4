#!/usr/bin/env python3
"""Writes the noisy natural images the benchmarks and the peer run on.

The cameraman photograph that Debian's python3-skimage ships, resized to each
benchmark size, scaled to [0, 1], plus Gaussian noise (sigma 0.1, seeded); the stack
is 64 slices of the 256 x 256 image, each with its own noise. Files are raw float64
in column-major order: <dir>/natural_<rows>x<cols>x<slices>.f64.

usage: make_images.py DIR
"""
import os
import sys

import numpy as np
from skimage import data, transform

SIZES = [(64, 64, 1), (256, 256, 1), (512, 512, 1), (1024, 1024, 1), (2048, 2048, 1),
         (256, 256, 64)]
SIGMA = 0.1


def natural(rows, cols, slices, seed=2024):
    camera = data.camera().astype(np.float64) / 255.0
    clean = transform.resize(camera, (rows, cols), anti_aliasing=True)
    rng = np.random.default_rng(seed)
    stack = np.stack([clean + SIGMA * rng.standard_normal((rows, cols)) for _ in range(slices)],
                     axis=2)
    return stack


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for rows, cols, slices in SIZES:
        path = os.path.join(out, f"natural_{rows}x{cols}x{slices}.f64")
        if not os.path.exists(path):
            # Column-major: element (i, j, k) at i + rows * (j + cols * k).
            natural(rows, cols, slices).ravel(order="F").tofile(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
