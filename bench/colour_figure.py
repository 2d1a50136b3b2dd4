#!/usr/bin/env python3
"""The user guide's colour figure: a crop of the astronaut photo (bench/colour_quality.py's
256 x 256 version) with noise of sigma 0.1, denoised channel by channel and coupled,
each at the LAMBDA of its best PSNR; beside each, its CIEDE2000 difference to the
clean photo (0 black, 15 and more white).

usage: colour_figure.py QUALITY_DIR OUT.png
"""
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from colour_quality import ciede2000, srgb_to_lab  # noqa: E402

ROWS, COLS = slice(104, 232), slice(0, 128)


def main():
    folder, out = sys.argv[1], sys.argv[2]
    load = lambda name: np.load(os.path.join(folder, "crop_%s.npy" % name))
    clean, noisy = load("clean"), load("noisy")
    panels = [("clean", clean), ("noisy, sigma 0.1", noisy), ("'slices' (channel by channel)", load("slices")),
              ("'channels' (coupled)", load("channels"))]
    figure, axes = plt.subplots(2, 4, figsize=(12, 6.4))
    lab_clean = srgb_to_lab(clean)
    for k, (title, image) in enumerate(panels):
        axes[0, k].imshow(np.clip(image[ROWS, COLS], 0, 1), interpolation="nearest")
        axes[0, k].set_title(title, fontsize=10)
        difference = ciede2000(lab_clean, srgb_to_lab(image))
        axes[1, k].imshow(difference[ROWS, COLS], cmap="gray", vmin=0, vmax=15, interpolation="nearest")
        axes[1, k].set_title("CIEDE2000, mean %.2f" % difference[ROWS, COLS].mean(), fontsize=10)
    for axis in axes.flat:
        axis.set_axis_off()
    figure.tight_layout()
    figure.savefig(out, dpi=80)


if __name__ == "__main__":
    main()
