#!/usr/bin/env bash
# What denoiseTV's 'Display' costs, counted in instructions: whole calls of the
# extension through the stand-in host's runner (mexrun: one call per process, set-up,
# loading and writing the outputs included), one thread, under valgrind's callgrind,
# whose counts do not depend on the machine's load. Per photograph (noisy 512x512 of
# bench/make_monitor_images.py, lambda 0.1, the default stopping rule):
#   off    display 0, y only            (denoiseTV(x, lambda))
#   final  display 0, y, report, history (denoiseTV's 'final', or info requested)
#   iter   display 1, the same outputs   ('iter': a line per check, to /dev/null)
#   before the extension named by BASELINE (e.g. one built before 'Display'
#          existed), y only, without the display input
#
#   bash bench/display_callgrind.sh BUILD IMAGES [PHOTO...]
#   BASELINE=/path/to/old/denoiseTVNative.mexa64 bash bench/display_callgrind.sh build /tmp/img camera
#
# BUILD is a configured and built tree (cmake --build BUILD), IMAGES the folder
# bench/make_monitor_images.py wrote. Needs valgrind (Debian).
set -euo pipefail
build="$(cd "$1" && pwd)"
images="$(cd "$2" && pwd)"
shift 2
photos=("$@")
if [ ${#photos[@]} -eq 0 ]; then photos=(camera grass); fi
mexrun="$build/standin_host/mexrun"
module="$build/mex/private/denoiseTVNative.mexa64"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Array files (standin_host/array_file.h): the photographs and the scalar inputs.
/usr/bin/python3 - "$work" "$images" "${photos[@]}" <<'PY'
import struct, sys
work, images, photos = sys.argv[1], sys.argv[2], sys.argv[3:]
def write(path, data, extents):
    with open(path, "wb") as f:
        f.write(b"TVMX" + struct.pack("<4I", 1, 6, 0, len(extents)))
        f.write(struct.pack("<%dQ" % len(extents), *extents) + data)
for photo in photos:
    with open(f"{images}/photo_{photo}_512x512.f64", "rb") as f:
        write(f"{work}/x_{photo}", f.read(), [512, 512])
scalars = {"lambda": 0.1, "iterations": 1000, "tolerance": 1e-4, "bound": float("-inf"),
           "boundary": 1, "coupling": 0, "threads": 1, "display0": 0, "display1": 1}
for name, value in scalars.items():
    write(f"{work}/{name}", struct.pack("<d", value), [1, 1])
PY

count() {  # count NAME ARGS...: the instructions of one mexrun call
    local name="$1"
    shift
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$mexrun" "$@" \
        >/dev/null 2>"$work/$name.err"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/$name.err"
}

for photo in "${photos[@]}"; do
    inputs=("$work/x_$photo" "$work/lambda" "$work/iterations" "$work/tolerance" "$work/bound"
            "$work/boundary" "$work/coupling" "$work/threads")
    off=$(count off -o "$work/y" "$module" "${inputs[@]}" "$work/display0")
    final=$(count final -o "$work/y" -o "$work/r" -o "$work/h" "$module" "${inputs[@]}" "$work/display0")
    iter=$(count iter -o "$work/y" -o "$work/r" -o "$work/h" "$module" "${inputs[@]}" "$work/display1")
    checks=$("$mexrun" -o "$work/y" -o "$work/r" -o "$work/h" "$module" "${inputs[@]}" "$work/display1" | wc -l)
    echo "$photo: $checks checks; instructions (ratio to off)"
    if [ -n "${BASELINE:-}" ]; then
        before=$(count before -o "$work/y" "$(cd "$(dirname "$BASELINE")" && pwd)/$(basename "$BASELINE")" "${inputs[@]}")
        awk -v b="$before" -v o="$off" 'BEGIN { printf "  before %13d (%.6f)\n", b, b / o }'
    fi
    for kind in off final iter; do
        awk -v k="$kind" -v n="${!kind}" -v o="$off" 'BEGIN { printf "  %-6s %13d (%.6f)\n", k, n, n / o }'
    done
done
