#!/usr/bin/env python3
"""Writes the photographs the monitor benchmark runs on (bench/monitor_bench.cpp).

Eight photographs that Debian's python3-skimage ships, in grey, resized to each
size, scaled to [0, 1], plus Gaussian noise (sigma 0.1, seeded per image). Files
are raw float64 in column-major order: <dir>/photo_<name>_<rows>x<cols>.f64.

usage: make_monitor_images.py DIR
"""
import os
import sys

import numpy as np
from skimage import color, data, transform

NAMES = ["camera", "astronaut", "coffee", "chelsea", "coins", "moon", "brick", "grass"]
SIZES = [512, 2048]
SIGMA = 0.1


def photo(name, size, seed):
    image = getattr(data, name)().astype(np.float64)
    if image.ndim == 3:
        image = color.rgb2gray(image[..., :3] / 255.0)
    else:
        image /= 255.0
    clean = transform.resize(image, (size, size), anti_aliasing=True)
    rng = np.random.default_rng(seed)
    return clean + SIGMA * rng.standard_normal((size, size))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for seed, name in enumerate(NAMES):
        for size in SIZES:
            path = os.path.join(out, f"photo_{name}_{size}x{size}.f64")
            if not os.path.exists(path):
                photo(name, size, 100 + seed).ravel(order="F").tofile(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
