#!/usr/bin/env bash
# Line coverage that the fuzz runs of a fuzzer tree reached in the fast kernels'
# files, per file and per instruction-set build of each kernel (the SSE2 and AVX2
# ones included), from the profiles the deliverables wrote (clang source-based
# coverage, llvm-profdata-14 / llvm-cov-14).
# Usage: coverage_report.sh FUZZ_BUILD_DIR
set -euo pipefail
dir=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
profiles=("$dir"/coverage/*.profraw)
[ -e "${profiles[0]}" ] || { echo "fuzz coverage: no profiles in $dir/coverage" >&2; exit 1; }
llvm-profdata-14 merge -sparse "${profiles[@]}" -o "$dir/coverage/fuzz.profdata"
modules=("$dir/mex/smoothen.mexa64" -object "$dir/mex/roughness.mexa64"
         -object "$dir/mex/private/denoiseTVNative.mexa64")
files=(common/simd_lanes.h denoiser/fgp_kernel_body.h denoiser/fgp_kernels.cpp
       denoiser/fgp_kernels_avx2.cpp measure/variation_kernel_body.h
       measure/variation_kernels.cpp measure/variation_kernels_avx2.cpp)
echo "fuzz coverage of the kernel files (all instruction sets together):"
# (Both modules carry inline functions of the same names, which llvm-cov reports as
# mismatched data; the warning says nothing about the kernels.)
llvm-cov-14 report -instr-profile="$dir/coverage/fuzz.profdata" "${modules[@]}" \
  "${files[@]/#/$src/}" 2>&1 | grep -v "functions have mismatched data" | sed "s|$src/||"
# Per build: the lines of the kernels' functions instantiated for each lane type,
# and how many of them ran. smoothen fuzzes slices under the zero boundary; the
# replicate boundary and the volume coupling come from denoiseTV's target, so they
# are listed apart.
echo "fuzz coverage per kernel build (lines run / lines of its functions):"
llvm-cov-14 report -show-functions -instr-profile="$dir/coverage/fuzz.profdata" "${modules[@]}" \
  -Xdemangler=llvm-cxxfilt-14 "$src/denoiser/fgp_kernel_body.h" \
  "$src/measure/variation_kernel_body.h" "$src/common/simd_lanes.h" 2>/dev/null |
  awk '
    / Lanes>|Lanes>::|Lanes::/ || /(Avx2|Sse2|Scalar)Lanes/ {
      if ($0 ~ /^(Name|File|-)/) next
      lanes = $0 ~ /Avx2Lanes/ ? "avx2" : $0 ~ /Sse2Lanes/ ? "sse2" : "scalar"
      kernel = $0 ~ /Variation/ ? "variation" : $0 ~ /Fgp/ ? "fgp" : "lanes"
      if (kernel == "fgp")
        kernel = $0 ~ /[Vv]olume|Ball/ ? "fgp volume" : $0 ~ /TVBoundary\)1/ ? "fgp replicate" : "fgp slice"
      # The last nine columns: regions, missed, cover, lines, missed, cover, branches...
      key = sprintf("%-14s %-6s", kernel, lanes)
      lines[key] += $(NF - 5); missed[key] += $(NF - 4)
    }
    END { for (k in lines) printf "  %s %6d / %6d\n", k, lines[k] - missed[k], lines[k] }' | sort
