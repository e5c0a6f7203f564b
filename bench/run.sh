#!/usr/bin/env bash
# dvpack against cp on a generated NoteBook of about 200 MB (records, dead space, folders):
# wall time of each, side by side in one run, and dvpack's peak resident memory.
# Uses the programs of build/ as they are; builds nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUN_BUILD_DIR:-$top/build}
dvpack=$build/bin/dvpack
gen=$build/pack/notebook_gen
megabytes=${PACK_BENCH_MB:-200}
rounds=${PACK_BENCH_ROUNDS:-5}
for tool in "$dvpack" "$gen"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (make build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$build/bench-pack
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$gen" bench book.dvb "$megabytes"
echo "NoteBook: $(stat -c %s book.dvb) bytes"

# seconds with microseconds, from bash's clock
now() { echo "${EPOCHREALTIME/,/.}"; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

cp_times=() pack_times=() peak=0
for round in $(seq "$rounds"); do
  # Fresh targets for both, and nothing dirty left from the set-up: each starts alike.
  rm -f copy.dvb work.BAK
  cp book.dvb work.dvb
  sync
  start=$(now); cp book.dvb copy.dvb; end=$(now)
  cp_times+=("$(calc "$end - $start")")
  sync
  start=$(now)
  /usr/bin/time -f %M -o rss.txt "$dvpack" work.dvb >/dev/null
  end=$(now)
  pack_times+=("$(calc "$end - $start")")
  rss=$(cat rss.txt)
  [ "$rss" -gt "$peak" ] && peak=$rss
  printf 'round %d: cp %.3f s, dvpack %.3f s, dvpack peak RSS %d KB\n' "$round" \
    "${cp_times[-1]}" "${pack_times[-1]}" "$rss"
done
echo "Rebuilt: $(stat -c %s work.dvb) bytes; backup $(stat -c %s work.BAK) bytes"

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
cp_median=$(median "${cp_times[@]}")
pack_median=$(median "${pack_times[@]}")
printf 'median of %d rounds: cp %.3f s, dvpack %.3f s, ratio %.2f (goal: at most 2.5)\n' \
  "$rounds" "$cp_median" "$pack_median" "$(calc "$pack_median / $cp_median")"
printf 'dvpack peak RSS: %d KB (%.1f MB; goal: under 32 MB)\n' "$peak" "$(calc "$peak / 1024")"
