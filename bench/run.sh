#!/usr/bin/env bash
# dvpack against cp on generated NoteBooks of about 200 MB: wall time of each, side by side in
# one run, and dvpack's memory. Two layouts: in order (records, dead space, folders, as the
# generator lays them out) and fragmented (every block and record at a random place, as in an
# old, much-edited notebook). Each as a plain file and with a second name, which dvpack copies
# and rewrites in place; the fragmented one also with the page cache dropped before each side.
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

work=$build/bench-pack
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
. "$top/bench/goals.sh"

"$gen" bench inorder.dvb "$megabytes"
"$gen" fragmented fragmented.dvb "$megabytes"
echo "NoteBooks: in order $(stat -c %s inorder.dvb) bytes, fragmented $(stat -c %s fragmented.dvb) bytes"

# seconds with microseconds, from bash's clock
now() { echo "${EPOCHREALTIME/,/.}"; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Dropping the page cache needs root; without it the cold series is skipped.
can_drop=no
if sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then can_drop=yes; fi
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# Peak memory of one run of dvpack on $1, sampled from /proc: its own (anonymous) memory and
# the pages of files it maps (the backup, which the rebuild reads through one mapping: those
# are the page cache's, shared, and given back whenever the system needs them).
memory() {
  anon_peak=0 file_peak=0
  "$dvpack" "$1" >/dev/null &
  local pid=$! state=R key value
  while [ "$state" != Z ] && [ -r "/proc/$pid/status" ]; do
    while read -r key value _; do
      case $key in
        State:) state=$value ;;
        RssAnon:) [ "$value" -gt "$anon_peak" ] && anon_peak=$value ;;
        RssFile:) [ "$value" -gt "$file_peak" ] && file_peak=$value ;;
      esac
    done 2>/dev/null <"/proc/$pid/status" || break
  done
  wait "$pid"
}

# One series of rounds: $1 the NoteBook, $2 "linked" to give it a second name (which keeps
# dvpack to copying the backup and rewriting the file in place) or "plain", $3 "cold" to drop
# the page cache before each side or "warm", $4 the goal for the ratio.
series() {
  local name="$1 $2 $3" cp_times=() pack_times=()
  for round in $(seq "$rounds"); do
    # Fresh targets for both, and nothing dirty left from the set-up: each starts alike.
    rm -f copy.dvb work.BAK work.dvb second.dvb
    cp "$1" work.dvb
    [ "$2" = linked ] && ln work.dvb second.dvb
    sync
    [ "$3" = cold ] && drop
    start=$(now); cp "$1" copy.dvb; end=$(now)
    cp_times+=("$(calc "$end - $start")")
    sync
    [ "$3" = cold ] && drop
    start=$(now)
    "$dvpack" work.dvb >/dev/null
    end=$(now)
    pack_times+=("$(calc "$end - $start")")
    printf '%s round %d: cp %.3f s, dvpack %.3f s\n' "$name" "$round" "${cp_times[-1]}" \
      "${pack_times[-1]}"
  done
  echo "Rebuilt: $(stat -c %s work.dvb) bytes; backup $(stat -c %s work.BAK) bytes"
  cp_median=$(median "${cp_times[@]}")
  pack_median=$(median "${pack_times[@]}")
  printf '%s: median of %d rounds: cp %.3f s, dvpack %.3f s\n' "$name" "$rounds" "$cp_median" \
    "$pack_median"
  goal "$name: dvpack time / cp time" "$(awk "BEGIN { printf \"%.2f\", $pack_median / $cp_median }")" \
    at-most "$4"
  rm -f work.BAK work.dvb second.dvb
  cp "$1" work.dvb
  [ "$2" = linked ] && ln work.dvb second.dvb
  memory work.dvb
  printf '%s: dvpack mapped file pages at the peak: %d KB\n' "$name" "$file_peak"
  goal "$name: dvpack peak memory of its own" "$(awk "BEGIN { printf \"%.1f\", $anon_peak / 1024 }")" \
    at-most 32 " MB"
}

series inorder.dvb plain warm 2.1
series fragmented.dvb plain warm 2.1
if [ "$can_drop" = yes ]; then
  series fragmented.dvb plain cold 2.5
else
  echo "fragmented plain cold: skipped (dropping the page cache needs root)"
fi
series inorder.dvb linked warm 2.5
series fragmented.dvb linked warm 2.5

# dvpack --check reads the fragmented NoteBook only, against cp copying it, warm.
check_times=() copy_times=()
for round in $(seq "$rounds"); do
  rm -f copy.dvb
  sync
  start=$(now); cp fragmented.dvb copy.dvb; end=$(now)
  copy_times+=("$(calc "$end - $start")")
  start=$(now); "$dvpack" --check fragmented.dvb >/dev/null || [ $? -eq 1 ]; end=$(now)
  check_times+=("$(calc "$end - $start")")
done
cp_median=$(median "${copy_times[@]}")
check_median=$(median "${check_times[@]}")
printf 'fragmented --check: median of %d rounds: cp %.3f s, dvpack --check %.3f s\n' \
  "$rounds" "$cp_median" "$check_median"
goal "fragmented: dvpack --check time / cp time" \
  "$(awk "BEGIN { printf \"%.2f\", $check_median / $cp_median }")" at-most 0.5
