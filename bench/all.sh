#!/usr/bin/env bash
# Every bench script in turn; each line with a goal ends with ok or MISSED. The last line counts
# them, and the status is 1 when a goal was missed (or a script failed).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BENCH_VERDICTS=$(mktemp)
export BENCH_VERDICTS
trap 'rm -f "$BENCH_VERDICTS"' EXIT
failed=0
for script in "$@"; do
  echo "== $script"
  "$here/$script" || { echo "$script: FAILED (status $?)"; failed=$((failed + 1)); }
done
ok=$(grep -c '^ok$' "$BENCH_VERDICTS")
missed=$(grep -c '^MISSED$' "$BENCH_VERDICTS")
echo "goals: $ok ok, $missed MISSED; scripts failed: $failed"
[ "$missed" -eq 0 ] && [ "$failed" -eq 0 ]
