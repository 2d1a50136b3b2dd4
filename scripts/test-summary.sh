#!/usr/bin/env bash
# Adds up the JUnit reports that the CTest runs of `make test` wrote (the main
# tree and each sanitizer tree) and prints one closing line for all of them.
# Usage: test-summary.sh REPORT...
set -euo pipefail
tests=0 failed=0 skipped=0
attribute() {  # the first value of attribute $1 in report $2: the <testsuite> element's
  grep -o -m1 -E "\\b$1=\"[0-9]+\"" "$2" | head -n1 | grep -o -E '[0-9]+' || echo 0
}
for report in "$@"; do
  [ -f "$report" ] || { echo "missing test report: $report" >&2; exit 1; }
  tests=$((tests + $(attribute tests "$report")))
  failed=$((failed + $(attribute failures "$report")))
  skipped=$((skipped + $(attribute skipped "$report") + $(attribute disabled "$report")))
done
echo "tests: $((tests - failed - skipped)) passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
