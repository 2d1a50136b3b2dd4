#!/usr/bin/env bash
# Where the fixed cost of a small denoiseTV call goes, counted in instructions:
# whole calls of the extension through the stand-in host's runner (mexrun: one call
# per process) under valgrind's callgrind, whose counts do not depend on the
# machine's load. For each size (the noisy natural images bench/make_images.py
# writes) and 0, 1 and 5 iterations, 'Tolerance' 0, replicate boundary, y only, on
# one thread: the call's instructions (mexFunction inclusive), those of the host's
# creation of the output inside it, and the largest inclusive parts below
# mexFunction. Instructions are not time: page faults and the kernel's zeroing of
# fresh pages are not counted (the benchmark small/ times them).
#
#   bash bench/small_calls_callgrind.sh BUILD IMAGES [SIZE...]
#   bash bench/small_calls_callgrind.sh build /tmp/tvmex-images 64x64x1 256x256x1
#
# BUILD is a configured and built tree, IMAGES the folder bench/make_images.py
# wrote. Needs valgrind (Debian). TOP=n shows n parts per call (default 12).
set -euo pipefail
build="$(cd "$1" && pwd)"
images="$(cd "$2" && pwd)"
shift 2
sizes=("$@")
if [ ${#sizes[@]} -eq 0 ]; then sizes=(64x64x1 256x256x1 512x512x1 2048x2048x1 256x256x64); fi
mexrun="$build/standin_host/mexrun"
module="$build/mex/private/denoiseTVNative.mexa64"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Array files (standin_host/array_file.h): the images and the scalar inputs.
/usr/bin/python3 - "$work" "$images" "${sizes[@]}" <<'PY'
import struct, sys
work, images, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]
def write(path, data, extents):
    with open(path, "wb") as f:
        f.write(b"TVMX" + struct.pack("<4I", 1, 6, 0, len(extents)))
        f.write(struct.pack("<%dQ" % len(extents), *extents) + data)
for size in sizes:
    extents = [int(e) for e in size.split("x")]
    if extents[-1] == 1: extents = extents[:-1]
    with open(f"{images}/natural_{size}.f64", "rb") as f:
        write(f"{work}/x_{size}", f.read(), extents)
scalars = {"lambda": 0.1, "it0": 0, "it1": 1, "it5": 5, "tolerance": 0, "bound": float("-inf"),
           "boundary": 1, "slices": 0, "volume": 1, "threads": 1}
for name, value in scalars.items():
    write(f"{work}/{name}", struct.pack("<d", value), [1, 1])
PY

for size in "${sizes[@]}"; do
    coupling=slices
    case "$size" in *x1) ;; *) coupling=volume ;; esac
    for it in 0 1 5; do
        out="$work/$size.$it.out"
        valgrind --tool=callgrind --callgrind-out-file="$out" "$mexrun" -o "$work/y" "$module" \
            "$work/x_$size" "$work/lambda" "$work/it$it" "$work/tolerance" "$work/bound" \
            "$work/boundary" "$work/$coupling" "$work/threads" >/dev/null 2>"$work/err"
        echo "== $size ($coupling), $it iterations: instructions, inclusive"
        callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
            grep -E 'denoiseTVNative|libmx|memset|calloc|malloc|[^_]free|clone|pthread_create' |
            grep -v -E 'ld-linux|_dl_' | sed -e 's/ *\[[^]]*\]$//' -e 's/ *([ 0-9.]*%) */  /' -e 's/([^)].*//' -e 's/  [^ ]*:/  /' | cut -c1-110 |
            head -"${TOP:-14}"
    done
done
