#!/usr/bin/env bash
# Installs the Debian packages a target needs, only those that are missing.
# Usage: install-deps.sh build|test|demo|dist
# An entry "a|b" is satisfied by any one of a, b; when none is there, a is installed.
set -euo pipefail

build_pkgs=(g++ cmake make libgtest-dev libbenchmark-dev)
# What `make dist` needs and nothing more: the compiler and CMake, mkoctfile
# (octave-dev) for the Octave folder and package, and the mingw-w64 cross
# compiler (win32 threads) for the .mexw64 files.
dist_pkgs=(g++ cmake make octave-dev "g++-mingw-w64-x86-64-win32|g++-mingw-w64-x86-64" binutils)
# Octave draws figures with the FreeFont files it recommends (without them every
# axes fails with "ft_text_renderer: invalid bounding box"), and prints PNG
# through gnuplot's cairo terminal.
plot_pkgs=(fonts-freefont-otf "gnuplot-nox|gnuplot-qt|gnuplot-x11")
# The real hosts: Octave (octave-cli, mkoctfile) for the Octave builds and
# package, the mingw-w64 cross compiler for the .mexw64 builds, and wine to run
# them; octave-parallel for the scale-out examples (cores and loopback servers).
test_pkgs=("${build_pkgs[@]}" binutils octave octave-dev
  "g++-mingw-w64-x86-64-win32|g++-mingw-w64-x86-64" wine wine64
  valgrind clang-14 libclang-rt-14-dev  # memcheck, libFuzzer and its sanitizer runtimes
  llvm-14  # llvm-profdata-14 and llvm-cov-14: the fuzz step's coverage report
  octave-image octave-parallel "${plot_pkgs[@]}"  # the demo, examples and help blocks under CTest
  python3-skimage  # the deblurring example's test photograph (its data folder's camera.png)
  python3-cvxopt)  # the independent solver the duality-gap certificate is held against
# The demo runs in octave-cli: mkoctfile (octave-dev) for the build, phantom from
# octave-image, and the plotting packages so that a figure prints to PNG without
# a display.
demo_pkgs=("${build_pkgs[@]}" octave octave-dev octave-image "${plot_pkgs[@]}")

case "${1:-build}" in
  build) wanted=("${build_pkgs[@]}") ;;
  test) wanted=("${test_pkgs[@]}") ;;
  demo) wanted=("${demo_pkgs[@]}") ;;
  dist) wanted=("${dist_pkgs[@]}") ;;
  *) echo "usage: $0 build|test|demo|dist" >&2; exit 2 ;;
esac

missing=()
for entry in "${wanted[@]}"; do
  found=0
  for pkg in ${entry//|/ }; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && { found=1; break; }
  done
  [ $found -eq 1 ] || missing+=("${entry%%|*}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
