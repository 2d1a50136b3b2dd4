#!/usr/bin/env python3
"""Writes the noisy colour photos the colour benchmarks run on (bench/colour_bench.cpp).

scikit-image's astronaut (512 x 512, and its central 256 x 256) and coffee
(400 x 600), in 0..1 with seeded Gaussian noise of sigma 0.1, as raw column-major
doubles rows x cols x 3: <dir>/natural_<rows>x<cols>x3.f64.

usage: make_colour_images.py DIR
"""
import os
import sys

import numpy as np
from skimage import data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    astronaut = data.astronaut()[..., :3] / 255.0
    photos = [astronaut, astronaut[128:384, 128:384], data.coffee()[..., :3] / 255.0]
    for k, photo in enumerate(photos):
        noisy = photo + 0.1 * np.random.default_rng(2026 + k).standard_normal(photo.shape)
        rows, cols = photo.shape[:2]
        noisy.transpose(2, 1, 0).astype(np.float64).tofile(
            os.path.join(out, "natural_%dx%dx3.f64" % (rows, cols)))


if __name__ == "__main__":
    main()
