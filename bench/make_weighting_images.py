#!/usr/bin/env python3
"""Writes the natural images the weighting benchmarks run on (bench/weighting_bench.cpp).

Slices: ten photographs of Debian's python3-skimage (grey, resized to 512 x 512,
scaled to [0, 1], Gaussian noise of sigma 0.1, seeded), one file each. Volumes: three
MRI templates of Debian's mricron-data (NIfTI-1, read here with numpy), the central
128 x 128 x 64 voxels, scaled to [0, 1], noise of sigma 0.05. Colour images: six
colour photographs of python3-skimage at their own size, channels in 0..1, noise of
sigma 0.1 (<name>_colour, M x N x 3). Raw float64 in column-major order:
<dir>/weighting_<name>_<rows>x<cols>x<slices>.f64.

usage: make_weighting_images.py DIR
"""
import gzip
import os
import sys

import numpy as np
from skimage import color, data, transform

PHOTOS = ["camera", "astronaut", "coins", "moon", "brick", "grass", "gravel", "chelsea",
          "coffee", "hubble_deep_field"]
COLOUR_PHOTOS = ["astronaut", "chelsea", "coffee", "rocket", "immunohistochemistry",
                 "hubble_deep_field"]
TEMPLATES = "/usr/share/mricron/templates"
VOLUMES = ["ch2", "inia19-t1-brain", "natbrainlab"]
SIZE = 512
BLOCK = (128, 128, 64)


def grey(name):
    image = getattr(data, name)()
    if image.ndim == 3:
        image = color.rgb2gray(image[..., :3])
    image = image.astype(np.float64)
    image = (image - image.min()) / max(image.max() - image.min(), 1e-12)
    return transform.resize(image, (SIZE, SIZE), anti_aliasing=True)


def nifti(path):
    """The voxels of a NIfTI-1 file as float64, in the file's (x, y, z) order."""
    raw = gzip.open(path).read()
    dims = np.frombuffer(raw, dtype="<i2", count=8, offset=40)
    kinds = {2: "u1", 4: "<i2", 8: "<i4", 16: "<f4", 64: "<f8", 512: "<u2"}
    kind = kinds[int(np.frombuffer(raw, dtype="<i2", count=1, offset=70)[0])]
    offset = int(np.frombuffer(raw, dtype="<f4", count=1, offset=108)[0])
    shape = tuple(int(d) for d in dims[1:1 + int(dims[0])])[:3]
    voxels = np.frombuffer(raw, dtype=kind, count=int(np.prod(shape)), offset=offset)
    return voxels.reshape(shape, order="F").astype(np.float64)


def block(volume):
    starts = [(n - b) // 2 for n, b in zip(volume.shape, BLOCK)]
    part = volume[tuple(slice(s, s + b) for s, b in zip(starts, BLOCK))]
    return (part - part.min()) / max(part.max() - part.min(), 1e-12)


def write(out, name, stack):
    rows, cols, slices = stack.shape
    path = os.path.join(out, f"weighting_{name}_{rows}x{cols}x{slices}.f64")
    stack.ravel(order="F").tofile(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(2323)
    for name in PHOTOS:
        clean = grey(name)
        write(out, name, (clean + 0.1 * rng.standard_normal(clean.shape))[:, :, None])
    for name in VOLUMES:
        clean = block(nifti(os.path.join(TEMPLATES, name + ".nii.gz")))
        write(out, name, clean + 0.05 * rng.standard_normal(clean.shape))
    for name in COLOUR_PHOTOS:
        clean = getattr(data, name)()[..., :3].astype(np.float64) / 255.0
        write(out, name + "_colour", clean + 0.1 * rng.standard_normal(clean.shape))
    return 0


if __name__ == "__main__":
    sys.exit(main())
