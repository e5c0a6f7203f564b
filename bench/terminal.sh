#!/usr/bin/env bash
# The full-screen programs on a terminal: each in a detached tmux pane of 80 x 25, recorded with
# pipe-pane. For each: the bytes of the first screen, the share of a core it takes while it only
# waits for a key (utime + stime from /proc/PID/stat over IDLE_SECONDS, and the scheduler's
# nanoseconds from /proc/PID/schedstat), and the bytes each of a few scripted keys sends.
# Uses the programs of build/ (or BENCH_BIN) as they are; builds nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUN_BUILD_DIR:-$top/build}
bin=${BENCH_BIN:-$build/bin}
idle=${IDLE_SECONDS:-10}
command -v tmux >/dev/null || { echo "needs tmux (Debian package tmux)" >&2; exit 1; }
for tool in "$bin/dvconf" "$bin/dvsetup" "$build/tools/mkdemo"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (make build)" >&2; exit 1; }
done

work=$build/bench-terminal
socket=zun-bench-$$
rm -rf "$work"
mkdir -p "$work"
cleanup() { tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
. "$top/bench/goals.sh"
MKDEMO=$build/tools/mkdemo "$top/demo/setup_tree.sh" "$work/drives" >/dev/null
mkdir -p "$work/drives/C/DV"
cp "$work/drives/A/"* "$work/drives/C/DV/"

t() { tmux -L "$socket" "$@"; }
size() { stat -c %s "$work/record"; }
# Waits until the recording has not grown for half a second (at most 10 s).
settle() {
  local last=-1 now
  for _ in $(seq 100); do
    now=$(size)
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.5
  done
}
waitfor() {
  for _ in $(seq 100); do
    t capture-pane -p -t bench | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "never showed: $1" >&2
  t capture-pane -p -t bench >&2
  return 1
}
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# $1 program, $2 its directory, $3 a text of the wait it is measured at, then keys for tmux.
measure() {
  local program=$1 dir=$2 shows=$3
  shift 3
  : >"$work/record"
  rm -f "$work/go"
  t new-session -d -s bench -x 80 -y 25 -e ZUN_DRIVE_A="$work/drives/A" \
    -e ZUN_DRIVE_C="$work/drives/C" \
    "cd '$dir' && while [ ! -e '$work/go' ]; do sleep 0.05; done; exec '$bin/$program'"
  t pipe-pane -t bench -o "cat >>'$work/record'"
  touch "$work/go"
  waitfor "$shows"
  settle
  local pid first
  pid=$(t display -p -t bench '#{pane_pid}')
  first=$(size)
  printf '%s: first screen %d bytes\n' "$program" "$first"
  idleshare "$program" "$pid" "at its first wait"
  local key before
  for key in "$@"; do
    before=$(size)
    t send-keys -t bench "$key"
    sleep 0.3
    settle
    printf '%s: key %s: %d bytes\n' "$program" "$key" "$(( $(size) - before ))"
  done
  idleshare "$program" "$pid" "after the keys"
  t kill-server 2>/dev/null || true
}

# $1 program, $2 its pid, $3 where it waits.
idleshare() {
  local t0 n0 t1 n1 hz
  hz=$(getconf CLK_TCK)
  t0=$(ticks "$2"); n0=$(ns "$2")
  sleep "$idle"
  t1=$(ticks "$2"); n1=$(ns "$2")
  printf '%s: idle %d s %s: %s %% of a core by /proc/PID/stat\n' "$1" "$idle" "$3" \
    "$(calc "($t1 - $t0) * 100 / ($hz * $idle)")"
  goal "$1: idle $3, share of a core by schedstat" \
    "$(awk "BEGIN { printf \"%.4f\", ($n1 - $n0) / ($idle * 1e7) }")" at-most 0.1 " %"
}

# The main dialog, four Tabs, then the Hardware Configuration dialog (Alt+H).
measure dvconf "$work/drives/C/DV" "Hardware Configuration" Tab Tab Tab Tab M-h
# The destination prompt, a letter typed and taken back, then the source prompt (Enter).
measure dvsetup "$work/drives/A" "destination" D BSpace Enter
