# Sourced by the bench/run*.sh scripts: the paths they share, the Release build of
# the benchmark targets, and the runs of tvmex_bench (pinned or not). Settings:
#   BUILD        the tree (default build-bench, configured here without tests; a
#                tree given that is configured already is built as it is, so that
#                BUILD=build keeps its tests)
#   JOBS         build jobs (default 4)
#   REPETITIONS  repetitions of every benchmark (each script has its default)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
results="$root/bench/results"
images="$build/bench-images"
python=/usr/bin/python3  # Debian's python, where python3-skimage is installed

# bench_build TARGET...: configures the tree where it is not yet, and builds the targets.
bench_build() {
  if [ -z "${BUILD:-}" ] || [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVMEX_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j "${JOBS:-4}" --target "$@"
}

# bench_pinned CORES COMMAND...: the command on those cores (taskset), or
# unpinned where CORES is empty.
bench_pinned() {
  local cores="$1"
  shift
  if [ -n "$cores" ]; then taskset -c "$cores" "$@"; else "$@"; fi
}

# bench_run CORES FILTER REPETITIONS OUT [FLAG...]: tvmex_bench's benchmarks that
# FILTER matches on the images, every benchmark's repetitions interleaved in
# random order with the others' (a busy spell of the machine then falls on no one
# benchmark alone), the figures written to OUT (JSON).
bench_run() {
  local cores="$1" filter="$2" repetitions="$3" out="$4"
  shift 4
  TVMEX_BENCH_IMAGES="$images" bench_pinned "$cores" "$build/bench/tvmex_bench" \
    --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json "$@"
}

# The load average (1, 5, 15 minutes), stated beside figures taken on many threads.
bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
