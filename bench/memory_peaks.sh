#!/usr/bin/env bash
# denoiseTV's working memory as GNU Octave sees it, against the figure the help, the
# README and the out-of-memory error state: for each shape and coupling, a fresh
# octave-cli makes x, resets its peak resident size (/proc/self/clear_refs), calls
# denoiseTV(x, 0.1, 'Iterations', 20, 'Tolerance', 0, 'Threads', T) and prints the
# growth of the peak (VmHWM) beyond the resident size before the call and y's own
# 8*M*N*P bytes. Every working page is written by the iterations, so the growth is the
# working memory (and a few MB of Octave's own).
#
#   bash bench/memory_peaks.sh [BUILD]     # BUILD: the tree with mex/octave (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mex="$(cd "${1:-$root/build}" && pwd)/mex/octave"
printf '| shape | coupling | threads | stated (MB) | measured growth (MB) |\n|---|---|---|---|---|\n'
while read -r m n p coupling threads; do
  octave-cli --norc --no-history --quiet --eval "
    addpath('$mex');
    x = rand($m, $n, $p);
    status = @(key) sscanf(regexp(fileread('/proc/self/status'), [key ':\s*(\d+)'], 'tokens', 'once'){1}, '%d') * 1024;
    f = fopen('/proc/self/clear_refs', 'w'); fprintf(f, '5'); fclose(f);
    before = status('VmRSS');
    y = denoiseTV(x, 0.1, 'Iterations', 20, 'Tolerance', 0, 'Coupling', '$coupling', 'Threads', $threads);
    growth = status('VmHWM') - before - 8 * numel(y);
    printf('%.1f\n', growth / 1e6);" > /tmp/memory_peak.$$ 2>&1 || true
  stated=$("$root/build/bench/tvmex_memory_figure" "$m" "$n" "$p" "$coupling" "$threads" 2>/dev/null || echo "?")
  printf '| %sx%sx%s | %s | %s | %s | %s |\n' "$m" "$n" "$p" "$coupling" "$threads" "$stated" "$(tail -1 /tmp/memory_peak.$$)"
done <<'CASES'
2048 2048 1 slices 1
2048 2048 1 slices 4
2048 2048 1 volume 1
2048 2048 1 volume 4
1 4000000 1 slices 1
1 4000000 1 volume 1
1 1 4000000 volume 1
4000000 1 1 slices 1
512 512 8 slices 4
512 512 8 volume 4
256 256 64 volume 8
CASES
rm -f /tmp/memory_peak.$$
