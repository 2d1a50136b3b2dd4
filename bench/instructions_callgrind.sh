#!/usr/bin/env bash
# Instructions of whole one-thread calls, counted by valgrind's callgrind (the counts do
# not depend on the machine's load), for several builds side by side: each call runs in
# its own process through the stand-in host's runner (set-up, loading and writing the
# outputs included), and the hot functions of each are listed beside the total.
#
#   bash bench/instructions_callgrind.sh OUT BUILD... [-- CASE...]
#   bash bench/instructions_callgrind.sh /tmp/cg /work/old/build build -- s512:camera dvol200:ch2
#
# BUILD is a configured and built tree (its mex/ folder and runner: standin_host/mexrun,
# or host/mexrun in trees from before the folder's rename). OUT receives the inputs, the
# callgrind files (BUILDNAME.CASE.out, for callgrind_annotate) and a table on standard
# output. A CASE is KIND:IMAGE:
#   s512, s2048, svol   smoothen, lambda 0.1, 200 iterations (zero boundary)
#   d512, d512z, d2048  denoiseTV slices, lambda 0.1, the default stop (replicate; d512z zero)
#   dslices, dvol       denoiseTV on a volume, slices or 'volume', the default stop
#   dvol200             denoiseTV 'volume', 200 iterations, no tolerance
#   d512s               d512 on the image times 255 with lambda 25.5 (gap scale 2^-7)
# IMAGE names a photograph of Debian's python3-skimage (resized, grey, noise sigma 0.1;
# 512 or 2048 square) or, for the volume kinds, an MRI template of mricron-data (the
# central 64 slices resized to 256 x 256, noise sigma 0.05). Needs valgrind.
set -euo pipefail
out="$1"
shift
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do builds+=("$(cd "$1" && pwd)"); shift; done
[ $# -gt 0 ] && shift
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
    cases=(s512:camera s512:coins d512:camera d512:coins d512z:camera d512s:camera s2048:camera
           d2048:camera svol:ch2 dslices:ch2 dvol200:ch2)
fi
mkdir -p "$out"
in="$out/inputs"
mkdir -p "$in"

# Array files (standin_host/array_file.h) of every image the cases name, and the scalars.
/usr/bin/python3 - "$in" "${cases[@]}" <<'PY'
import gzip, os, struct, sys
import numpy as np
from skimage import color, data, transform
out, cases = sys.argv[1], sys.argv[2:]
def write(name, arr):
    path = os.path.join(out, name)
    if os.path.exists(path): return
    arr = np.asarray(arr, dtype=np.float64)
    with open(path, "wb") as f:
        f.write(b"TVMX" + struct.pack("<4I", 1, 6, 0, arr.ndim))
        f.write(struct.pack("<%dQ" % arr.ndim, *arr.shape) + arr.ravel(order="F").tobytes())
def photo(name, size, seed):
    im = getattr(data, name)()
    if im.ndim == 3: im = color.rgb2gray(im[..., :3])
    im = im.astype(np.float64)
    im = transform.resize((im - im.min()) / max(im.max() - im.min(), 1e-12), (size, size), anti_aliasing=True)
    return im + 0.1 * np.random.default_rng(seed).standard_normal(im.shape)
def template(name, seed):
    raw = gzip.open(f"/usr/share/mricron/templates/{name}.nii.gz").read()
    dims = np.frombuffer(raw, dtype="<i2", count=8, offset=40)
    kind = {2: "u1", 4: "<i2", 8: "<i4", 16: "<f4", 64: "<f8", 512: "<u2"}[
        int(np.frombuffer(raw, dtype="<i2", count=1, offset=70)[0])]
    offset = int(np.frombuffer(raw, dtype="<f4", count=1, offset=108)[0])
    shape = tuple(int(d) for d in dims[1:1 + int(dims[0])])[:3]
    v = np.frombuffer(raw, dtype=kind, count=int(np.prod(shape)), offset=offset)
    v = v.reshape(shape, order="F").astype(np.float64)
    z = (v.shape[2] - 64) // 2
    v = transform.resize(v[:, :, z:z + 64], (256, 256, 64), anti_aliasing=True)
    v = (v - v.min()) / max(v.max() - v.min(), 1e-12)
    return v + 0.05 * np.random.default_rng(seed).standard_normal(v.shape)
for c in cases:
    kind, image = c.split(":")
    if kind in ("svol", "dslices", "dvol", "dvol200"):
        write(f"vol_{image}", template(image, 2121))
    else:
        size = 2048 if "2048" in kind else 512
        x = photo(image, size, 2121)
        write(f"x{size}_{image}", x)
        if kind == "d512s": write(f"x512s_{image}", 255.0 * x)
scalars = {"lambda": 0.1, "lambda255": 25.5, "it200": 200, "it1000": 1000, "tol": 1e-4,
           "tol0": 0.0, "bound": float("-inf"), "b0": 0, "b1": 1, "c0": 0, "c1": 1, "t1": 1}
for name, value in scalars.items(): write(name, np.array([[value]]))
PY

arguments() {  # arguments BUILD KIND IMAGE: the module and inputs of one case
    local m="$1/mex" i="$in" k="$2" x="$3"
    local d=("$m/private/denoiseTVNative.mexa64")
    case "$k" in
        s512) echo "$m/smoothen.mexa64 $i/x512_$x $i/lambda $i/it200" ;;
        s2048) echo "$m/smoothen.mexa64 $i/x2048_$x $i/lambda $i/it200" ;;
        svol) echo "$m/smoothen.mexa64 $i/vol_$x $i/lambda $i/it200" ;;
        d512) echo "${d[0]} $i/x512_$x $i/lambda $i/it1000 $i/tol $i/bound $i/b1 $i/c0 $i/t1" ;;
        d512z) echo "${d[0]} $i/x512_$x $i/lambda $i/it1000 $i/tol $i/bound $i/b0 $i/c0 $i/t1" ;;
        d512s) echo "${d[0]} $i/x512s_$x $i/lambda255 $i/it1000 $i/tol $i/bound $i/b1 $i/c0 $i/t1" ;;
        d2048) echo "${d[0]} $i/x2048_$x $i/lambda $i/it1000 $i/tol $i/bound $i/b1 $i/c0 $i/t1" ;;
        dslices) echo "${d[0]} $i/vol_$x $i/lambda $i/it1000 $i/tol $i/bound $i/b1 $i/c0 $i/t1" ;;
        dvol) echo "${d[0]} $i/vol_$x $i/lambda $i/it1000 $i/tol $i/bound $i/b1 $i/c1 $i/t1" ;;
        dvol200) echo "${d[0]} $i/vol_$x $i/lambda $i/it200 $i/tol0 $i/bound $i/b1 $i/c1 $i/t1" ;;
        *) echo "unknown case kind $k" >&2; exit 2 ;;
    esac
}

printf '%-16s' case
for b in "${builds[@]}"; do printf ' %16s' "$(basename "$(dirname "$b")")/$(basename "$b")"; done
printf '\n'
for c in "${cases[@]}"; do
    kind="${c%%:*}"
    image="${c##*:}"
    printf '%-16s' "$c"
    for b in "${builds[@]}"; do
        runner="$b/standin_host/mexrun"
        [ -x "$runner" ] || runner="$b/host/mexrun"
        outputs=(-o "$out/y")
        [ "${kind:0:1}" = d ] && outputs+=(-o "$out/report")
        name="$(basename "$(dirname "$b")")_$(basename "$b").$kind.$image"
        # shellcheck disable=SC2046
        valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$out/$name.out" \
            "$runner" "${outputs[@]}" $(arguments "$b" "$kind" "$image") >/dev/null 2>"$out/$name.err"
        printf ' %16s' "$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/$name.err")"
    done
    printf '\n'
done
echo "hot functions: callgrind_annotate $out/BUILD.CASE.out"
