#!/usr/bin/python3
"""Writes the noisy images of the stopping-rule table (bench/stop_table.cpp).

Natural images that Debian's python3-skimage ships (grey, scaled to [0, 1]) and a
central block of the MRI template ch2 that mricron-data ships (scaled to [0, 1]),
each with seeded Gaussian noise of sigma 0.05 and 0.1. Files are raw float64 in
column-major order, <dir>/<name>_s<sigma>_<rows>x<cols>x<slices>.f64, and
<dir>/list.txt names them, one "file rows cols slices sigma kind" per line.

usage: make_stop_images.py DIR
"""
import gzip
import os
import struct
import sys

import numpy as np
from skimage import color, data

IMAGES = ["camera", "astronaut", "coins", "moon", "page", "text", "brick", "grass",
          "gravel", "rocket", "chelsea", "coffee"]
SIGMAS = [0.05, 0.1]
MRI = "/usr/share/mricron/templates/ch2.nii.gz"


def grey(name):
    image = getattr(data, name)()
    if image.ndim == 3:
        image = color.rgb2gray(image[..., :3])
    image = image.astype(np.float64)
    return (image - image.min()) / (image.max() - image.min())


def nifti_block(path, size=(96, 96, 48)):
    raw = gzip.open(path, "rb").read()
    dims = struct.unpack("<8h", raw[40:56])
    datatype = struct.unpack("<h", raw[70:72])[0]
    offset = int(struct.unpack("<f", raw[108:112])[0])
    types = {2: np.uint8, 4: np.int16, 8: np.int32, 16: np.float32, 64: np.float64, 512: np.uint16}
    shape = dims[1:1 + dims[0]][:3]
    count = int(np.prod(shape))
    volume = np.frombuffer(raw, types[datatype], count, offset).reshape(shape, order="F")
    volume = volume.astype(np.float64)
    centre = [s // 2 for s in shape]
    block = volume[tuple(slice(c - n // 2, c - n // 2 + n) for c, n in zip(centre, size))]
    return (block - block.min()) / (block.max() - block.min())


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    images = [(name, grey(name), "image") for name in IMAGES]
    if os.path.exists(MRI):
        images.append(("ch2", nifti_block(MRI), "mri"))
    lines = []
    for number, (name, clean, kind) in enumerate(images):
        for s, sigma in enumerate(SIGMAS):
            rng = np.random.default_rng(1000 + 10 * number + s)
            noisy = clean + sigma * rng.standard_normal(clean.shape)
            shape = noisy.shape + (1,) * (3 - noisy.ndim)
            file = f"{name}_s{sigma:g}_{shape[0]}x{shape[1]}x{shape[2]}.f64"
            noisy.ravel(order="F").tofile(os.path.join(out, file))
            lines.append(f"{file} {shape[0]} {shape[1]} {shape[2]} {sigma:g} {kind}\n")
    with open(os.path.join(out, "list.txt"), "w") as listing:
        listing.writelines(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
