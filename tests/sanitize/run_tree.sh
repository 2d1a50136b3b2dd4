#!/usr/bin/env bash
# Configures, builds and tests one sanitizer tree of `make test`, and says how
# long it took.
#   asan  every unit, gateway and reliability test under ASan + UBSan (GCC)
#   tsan  the concurrency and threading tests under ThreadSanitizer (GCC)
#   fuzz  each fuzz target for TVMEX_FUZZ_SECONDS under libFuzzer + ASan + UBSan (clang-14),
#         the deliverables' dispatch taking every SIMD path in turn; then the kernel
#         tests of the clang build, and the line coverage the fuzz runs reached in
#         the kernel files (llvm-cov-14)
# Usage: run_tree.sh asan|tsan|fuzz BUILD_DIR JOBS
set -euo pipefail
kind=$1 dir=$2 jobs=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
start=$(date +%s)

case "$kind" in
  asan) cache=address-undefined; targets=(all); select=() ;;
  tsan) cache=thread; targets=(concurrent_calls_test worker_team_test tv_denoise_threads_test); select=(-L concurrency) ;;
  fuzz) cache=fuzzer
        targets=(tvmex_fuzzers fgp_kernels_test
                 fgp_volume_kernels_test variation_kernels_test fp_contract_test)
        select=(-L 'fuzz|kernels') ;;
  *) echo "usage: $0 asan|tsan|fuzz BUILD_DIR JOBS" >&2; exit 2 ;;
esac

# Any report ends the test that caused it. The fuzz targets link clang's runtime
# shared, after the C++ library, which is safe here: the latter defines no malloc.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# A tree is configured again on every run, since make has no rule for a target
# added after its last configure; and made anew when its initial cache changed,
# since an existing cache keeps the compiler flags it was first given.
stamp=$(cat "$src"/cmake/sanitize/*.cmake | sha256sum | cut -d' ' -f1)
if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/initial-cache.sha256" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$dir"
fi
mkdir -p "$dir"
rm -f "$dir"/coverage/*.profraw  # the coverage report counts this run only
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -C "$src/cmake/sanitize/$cache.cmake" -S "$src" -B "$dir" > "$dir/configure.log"
  echo "$stamp" > "$dir/initial-cache.sha256"
else
  cmake -S "$src" -B "$dir" > "$dir/configure.log"
fi
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" > "$dir/build.log" ||
  { tail -50 "$dir/build.log"; exit 1; }
(cd "$dir" && ctest --output-on-failure -j "$jobs" --output-junit ctest-report.xml "${select[@]}")
if [ "$kind" = fuzz ]; then  # how many calls each target made, and what they covered
  grep -h -E "Testing: fuzz|DONE" "$dir/Testing/Temporary/LastTest.log" || true
  bash "$src/tests/fuzz/coverage_report.sh" "$dir"
fi
echo "$kind tree: configured, built and tested in $(( $(date +%s) - start )) s"
