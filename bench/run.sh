#!/usr/bin/env bash
# dvpack against cp on a generated NoteBook of about 200 MB (records, dead space, folders):
# wall time of each, side by side in one run, and dvpack's peak resident memory. Twice: for a
# plain file, and for one with a second name, which dvpack copies and rewrites in place.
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

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# One series of rounds; $1 names it, and "linked" gives the NoteBook a second name, which keeps
# dvpack to copying the backup and rewriting the file in place.
series() {
  cp_times=() pack_times=() peak=0
  for round in $(seq "$rounds"); do
    # Fresh targets for both, and nothing dirty left from the set-up: each starts alike.
    rm -f copy.dvb work.BAK work.dvb second.dvb
    cp book.dvb work.dvb
    [ "$1" = linked ] && ln work.dvb second.dvb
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
    printf '%s round %d: cp %.3f s, dvpack %.3f s, dvpack peak RSS %d KB\n' "$1" "$round" \
      "${cp_times[-1]}" "${pack_times[-1]}" "$rss"
  done
  echo "Rebuilt: $(stat -c %s work.dvb) bytes; backup $(stat -c %s work.BAK) bytes"

  cp_median=$(median "${cp_times[@]}")
  pack_median=$(median "${pack_times[@]}")
  printf '%s: median of %d rounds: cp %.3f s, dvpack %.3f s, ratio %.2f%s\n' "$1" \
    "$rounds" "$cp_median" "$pack_median" "$(calc "$pack_median / $cp_median")" "$2"
  printf '%s: dvpack peak RSS: %d KB (%.1f MB; goal: under 32 MB)\n' "$1" "$peak" \
    "$(calc "$peak / 1024")"
}

series plain " (goal: at most 2.5)"
series linked " (a file with a second name: copied backup, rewritten in place)"
