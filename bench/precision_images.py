#!/usr/bin/env python3
"""Writes the natural images of the single-against-double iteration table.

Photographs and micrographs that Debian's python3-skimage ships (grey, or the mean
of the colour channels), scaled to [0, 1], each with Gaussian noise of sigma 0.1
(seeded). Files: <dir>/<name>_<rows>x<cols>.f64, raw float64, column-major.

usage: precision_images.py DIR
"""
import os
import sys

import numpy as np
from skimage import data

NAMES = ["camera", "astronaut", "coins", "moon", "text", "coffee", "chelsea", "brick",
         "grass", "gravel", "hubble_deep_field", "immunohistochemistry", "page", "cell"]
SIGMA = 0.1


def grey(name):
    image = getattr(data, name)().astype(np.float64)
    if image.ndim == 3:
        image = image[..., :3].mean(axis=2)
    return (image - image.min()) / max(image.max() - image.min(), 1e-12)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(2026)
    for name in NAMES:
        try:
            clean = grey(name)
        except Exception as error:  # an image this skimage does not ship
            print("skipped %s: %s" % (name, error), file=sys.stderr)
            continue
        noisy = clean + SIGMA * rng.standard_normal(clean.shape)
        rows, cols = noisy.shape
        noisy.ravel(order="F").tofile(os.path.join(out, "%s_%dx%d.f64" % (name, rows, cols)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
