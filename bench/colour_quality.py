#!/usr/bin/env python3
"""Coupled colour ('channels') beside channel by channel ('slices') on colour photos.

For every photo listed below (the colour photos of scikit-image's data folder,
Debian's python3-skimage; SciPy's face, python3-scipy; matplotlib's sample
grace_hopper, python3-matplotlib; none used to tune the coupling) and sigma 0.05
and 0.1: Gaussian noise (seeded, not clipped) on the photo in 0..1, denoised by
both couplings at every LAMBDA of a grid (sigma times GRID, steps of 5 %) with the
core's default stop (relative gap 1e-4, at most 1000 iterations), the replicate
boundary and no bound, through tvmex_colour_denoise (the core the gateway calls);
then, for each coupling alike, at the factors REFINE (steps of 1.25 %) of the
grid's best PSNR: the PSNR peak is flat, and the colour error can still fall
steeply with LAMBDA there, so a LAMBDA up to half a grid step from the peak would
decide the comparison. Each coupling at the LAMBDA of its best PSNR. Reported there:
  PSNR     over all channels, of the unclipped result;
  dE00     mean CIEDE2000 colour difference to the clean photo, over all pixels;
  chroma   mean chroma error |(a*, b*) - (a*, b*)clean| over the flat regions:
           the 30 % of pixels where the clean photo's L* varies least (gradient
           norm after a Gaussian of 1.5 pixels);
and each coupling's least dE00 and least chroma error on the grid, each at its
own LAMBDA.
Colour differences are computed on results clipped to 0..1, in CIELAB from sRGB
(D65), both written here from their published formulas (IEC 61966-2-1; Sharma, Wu
and Dalal 2005, whose test pairs the script checks first) and held once against
scikit-image's own functions (run, not copied).
Photos larger than 400 pixels both ways are halved (2x2 means), then every photo is
cropped to its central 256 x 256 at most.

usage: colour_quality.py TVMEX_COLOUR_DENOISE OUT_DIR [THREADS]
writes OUT_DIR/colour_quality.json, colour_quality.md and the figure's crops
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage
from skimage import io

DATA = "/usr/lib/python3/dist-packages/skimage/data"
# Photos outside scikit-image's folder, by the name the table shows.
FILES = {"face.dat": "/usr/lib/python3/dist-packages/scipy/misc/face.dat",
         "grace_hopper.jpg": "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"}
PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "ihc.png",
          "motorcycle_left.png", "motorcycle_right.png", "color.png",
          "hubble_deep_field.jpg", "retina.jpg", "face.dat", "grace_hopper.jpg"]
SIGMAS = [0.05, 0.1]
GRID = [0.3 * 1.05 ** k for k in range(51)]  # 0.3 .. 3.44
REFINE = [1.0125 ** k for k in (-3, -2, -1, 1, 2, 3)]


def read(name):
    if name == "face.dat":  # SciPy's 768 x 1024 RGB bytes, bz2-compressed
        import bz2
        with open(FILES[name], "rb") as f:
            return np.frombuffer(bz2.decompress(f.read()), dtype=np.uint8).reshape(768, 1024, 3)
    return io.imread(FILES.get(name, os.path.join(DATA, name)))


def load(name):
    image = read(name)
    image = image[..., :3].astype(np.float64) / 255.0
    rows, cols = image.shape[:2]
    if rows > 400 and cols > 400:
        rows, cols = rows // 2 * 2, cols // 2 * 2
        image = image[:rows, :cols].reshape(rows // 2, 2, cols // 2, 2, 3).mean(axis=(1, 3))
        rows, cols = image.shape[:2]
    r0, c0 = max(0, (rows - 256) // 2), max(0, (cols - 256) // 2)
    return np.ascontiguousarray(image[r0:r0 + 256, c0:c0 + 256])


def srgb_to_lab(rgb):
    c = np.clip(rgb, 0.0, 1.0)
    linear = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    m = np.array([[0.4124564, 0.3575761, 0.1804375],
                  [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = linear @ m.T / np.array([0.95047, 1.0, 1.08883])
    d = 6.0 / 29.0
    f = np.where(xyz > d ** 3, np.cbrt(xyz), xyz / (3 * d * d) + 4.0 / 29.0)
    return np.stack([116.0 * f[..., 1] - 16.0, 500.0 * (f[..., 0] - f[..., 1]),
                     200.0 * (f[..., 1] - f[..., 2])], axis=-1)


def ciede2000(lab1, lab2):
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    c7 = ((np.hypot(a1, b1) + np.hypot(a2, b2)) / 2.0) ** 7
    g = 0.5 * (1.0 - np.sqrt(c7 / (c7 + 25.0 ** 7)))
    a1p, a2p = (1.0 + g) * a1, (1.0 + g) * a2
    c1p, c2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.where((a1p == 0) & (b1 == 0), 0.0, np.degrees(np.arctan2(b1, a1p)) % 360.0)
    h2p = np.where((a2p == 0) & (b2 == 0), 0.0, np.degrees(np.arctan2(b2, a2p)) % 360.0)
    product = c1p * c2p
    dh = h2p - h1p
    dh = np.where(dh > 180.0, dh - 360.0, np.where(dh < -180.0, dh + 360.0, dh))
    dh = np.where(product == 0, 0.0, dh)
    dL, dC = L2 - L1, c2p - c1p
    dH = 2.0 * np.sqrt(product) * np.sin(np.radians(dh / 2.0))
    lbar, cbar = (L1 + L2) / 2.0, (c1p + c2p) / 2.0
    hsum = h1p + h2p
    hbar = np.where(np.abs(h1p - h2p) <= 180.0, hsum / 2.0,
                    np.where(hsum < 360.0, (hsum + 360.0) / 2.0, (hsum - 360.0) / 2.0))
    hbar = np.where(product == 0, hsum, hbar)
    t = (1.0 - 0.17 * np.cos(np.radians(hbar - 30.0)) + 0.24 * np.cos(np.radians(2.0 * hbar))
         + 0.32 * np.cos(np.radians(3.0 * hbar + 6.0)) - 0.20 * np.cos(np.radians(4.0 * hbar - 63.0)))
    dtheta = 30.0 * np.exp(-(((hbar - 275.0) / 25.0) ** 2))
    rc = 2.0 * np.sqrt(cbar ** 7 / (cbar ** 7 + 25.0 ** 7))
    sl = 1.0 + 0.015 * (lbar - 50.0) ** 2 / np.sqrt(20.0 + (lbar - 50.0) ** 2)
    sc, sh = 1.0 + 0.045 * cbar, 1.0 + 0.015 * cbar * t
    rt = -np.sin(np.radians(2.0 * dtheta)) * rc
    return np.sqrt((dL / sl) ** 2 + (dC / sc) ** 2 + (dH / sh) ** 2 + rt * (dC / sc) * (dH / sh))


def check_formulas():
    # Sharma, Wu and Dalal's test pairs 1, 7, 17 and 25 with their published dE00.
    pairs = [((50.0, 2.6772, -79.7751), (50.0, 0.0, -82.7485), 2.0425),
             ((50.0, 0.0, 0.0), (50.0, -1.0, 2.0), 2.3669),
             ((50.0, 2.5, 0.0), (73.0, 25.0, -18.0), 27.1492),
             ((60.2574, -34.0099, 36.2677), (60.4626, -34.1751, 39.4387), 1.2644)]
    for lab1, lab2, expected in pairs:
        value = float(ciede2000(np.array(lab1), np.array(lab2)))
        assert abs(value - expected) < 5e-5, (lab1, lab2, value, expected)
    from skimage import color  # the peer's own functions, once
    photo = load("astronaut.png")
    noisy = np.clip(photo + 0.1 * np.random.default_rng(1).standard_normal(photo.shape), 0, 1)
    # Their sRGB matrix has other digits: a* and b* agree to 0.01.
    assert np.abs(srgb_to_lab(photo) - color.rgb2lab(photo)).max() < 1e-2
    lab1, lab2 = color.rgb2lab(photo), color.rgb2lab(noisy)
    assert np.abs(ciede2000(lab1, lab2) - color.deltaE_ciede2000(lab1, lab2)).max() < 1e-9
    # dE00 jumps where the mean hue of two near-grey colours flips: only the mean agrees.
    ours = np.mean(ciede2000(srgb_to_lab(photo), srgb_to_lab(noisy)))
    assert abs(ours - np.mean(color.deltaE_ciede2000(lab1, lab2))) < 1e-3


def flat_mask(lab):
    smooth = ndimage.gaussian_filter(lab[..., 0], 1.5)
    gradient = np.hypot(ndimage.sobel(smooth, 0), ndimage.sobel(smooth, 1))
    return gradient <= np.quantile(gradient, 0.3)


def denoise(tool, noisy, coupling, lambdas, threads):
    rows, cols, channels = noisy.shape
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "x.f64"), os.path.join(folder, "y.f64")
        noisy.transpose(2, 1, 0).tofile(source)  # column-major rows x cols x channels
        subprocess.run([tool, source, str(rows), str(cols), str(channels), coupling, str(threads),
                        target] + ["%.17g" % v for v in lambdas], check=True, capture_output=True)
        flat = np.fromfile(target)
    return [flat[k * noisy.size:(k + 1) * noisy.size].reshape(channels, cols, rows).transpose(2, 1, 0)
            for k in range(len(lambdas))]


def scores(clean, result, lab_clean, flat):
    mse = np.mean((result - clean) ** 2)
    lab = srgb_to_lab(result)
    chroma = np.hypot(lab[..., 1] - lab_clean[..., 1], lab[..., 2] - lab_clean[..., 2])
    return {"psnr": 10.0 * np.log10(1.0 / mse), "de00": float(np.mean(ciede2000(lab_clean, lab))),
            "chroma": float(np.mean(chroma[flat]))}


def main():
    tool, out = sys.argv[1], sys.argv[2]
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    os.makedirs(out, exist_ok=True)
    check_formulas()
    rows = []
    for name in PHOTOS:
        clean = load(name)
        lab_clean = srgb_to_lab(clean)
        flat = flat_mask(lab_clean)
        for s, sigma in enumerate(SIGMAS):
            seed = 20261226 + 10 * PHOTOS.index(name) + s
            noisy = clean + sigma * np.random.default_rng(seed).standard_normal(clean.shape)
            lambdas = [sigma * g for g in GRID]
            row = {"photo": name, "size": list(clean.shape), "sigma": sigma}
            for coupling in ("slices", "channels"):
                results = denoise(tool, noisy, coupling, lambdas, threads)
                graded = [scores(clean, y, lab_clean, flat) for y in results]
                best = max(range(len(lambdas)), key=lambda k: graded[k]["psnr"])
                edge = " (grid edge)" if best in (0, len(lambdas) - 1) else ""
                least = {key: min(range(len(lambdas)), key=lambda k: graded[k][key])
                         for key in ("de00", "chroma")}
                least = {key: {"value": graded[k][key], "lambda_over_sigma": GRID[k]} for key, k in least.items()}
                factors = [GRID[best] * f for f in REFINE]
                near = denoise(tool, noisy, coupling, [sigma * g for g in factors], threads)
                results, factors = [results[best]] + near, [GRID[best]] + factors
                graded = [graded[best]] + [scores(clean, y, lab_clean, flat) for y in near]
                best = max(range(len(factors)), key=lambda k: graded[k]["psnr"])
                row[coupling] = dict(graded[best], lambda_over_sigma=factors[best], edge=edge, least=least)
                if name == "astronaut.png" and sigma == 0.1:
                    np.save(os.path.join(out, "crop_%s.npy" % coupling), results[best])
            if name == "astronaut.png" and sigma == 0.1:
                np.save(os.path.join(out, "crop_clean.npy"), clean)
                np.save(os.path.join(out, "crop_noisy.npy"), noisy)
            rows.append(row)
            print("%-22s sigma %.2f  slices %.2f dB dE00 %.3f chroma %.3f (%.3f)   channels %.2f dB "
                  "dE00 %.3f chroma %.3f (%.3f)" % (name, sigma, row["slices"]["psnr"],
                  row["slices"]["de00"], row["slices"]["chroma"], row["slices"]["lambda_over_sigma"],
                  row["channels"]["psnr"], row["channels"]["de00"], row["channels"]["chroma"],
                  row["channels"]["lambda_over_sigma"]), flush=True)
    with open(os.path.join(out, "colour_quality.json"), "w") as f:
        json.dump(rows, f, indent=1)
    lines = ["| photo (size) | sigma | PSNR slices | PSNR channels | dE00 slices | dE00 channels | "
             "flat chroma slices | flat chroma channels | best lambda/sigma (slices, channels) | "
             "least dE00 on the grid (slices, channels) | least flat chroma on the grid (slices, channels) |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    at_edge = lambda g: "*" if g in (GRID[0], GRID[-1]) else ""  # noqa: E731
    for row in rows:
        a, b = row["slices"], row["channels"]
        least = lambda key: "%.3f, %.3f (at %.2f%s, %.2f%s)" % (  # noqa: E731
            a["least"][key]["value"], b["least"][key]["value"], a["least"][key]["lambda_over_sigma"],
            at_edge(a["least"][key]["lambda_over_sigma"]), b["least"][key]["lambda_over_sigma"],
            at_edge(b["least"][key]["lambda_over_sigma"]))
        lines.append("| %s (%dx%d) | %.2f | %.2f | %.2f | %.3f | %.3f | %.3f | %.3f | %.3f%s, %.3f%s | %s | %s |" % (
            row["photo"], row["size"][0], row["size"][1], row["sigma"], a["psnr"], b["psnr"],
            a["de00"], b["de00"], a["chroma"], b["chroma"], a["lambda_over_sigma"], a["edge"],
            b["lambda_over_sigma"], b["edge"], least("de00"), least("chroma")))
    with open(os.path.join(out, "colour_quality.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
