#!/usr/bin/env bash
# The window frontend on a private X server (Xvfb): the share of a core dvsetup takes while it
# sits at its drive prompt with the cursor blinking, and what it sends the display meanwhile (the
# X damage, from the DAMAGE extension, in pixels a second and per blink), then the damage of a
# key in dvconf. Uses the programs of build/ and its damage_watch test program; skips itself
# without Xvfb (apt-get install xvfb xdotool) or that program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUN_BUILD_DIR:-$top/build}
bin=${BENCH_BIN:-$build/bin}
watch=$build/testbin/damage_watch
floor=$build/testbin/blink_floor
idle=${IDLE_SECONDS:-10}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window bench skipped: no $tool (apt-get install xvfb xdotool)"; exit 0; }
done
[ -x "$watch" ] || { echo "window bench skipped: no $watch (libxdamage-dev, a build with tests)"; exit 0; }
work=$build/bench-window
rm -rf "$work"
mkdir -p "$work"
xvfb=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$top/bench/goals.sh"
MKDEMO=$build/tools/mkdemo "$top/demo/setup_tree.sh" "$work/drives" >/dev/null
mkdir -p "$work/drives/C/DV"
cp "$work/drives/A/"* "$work/drives/C/DV/"

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
unset WAYLAND_DISPLAY
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# All threads' time on a core, in nanoseconds (the audio device's thread included).
ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { print n }'; }
window() {
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.05
  done
  echo "no window for $1" >&2
  exit 1
}
# Damage for $2 seconds in window $1: count, pixels, pixels a second.
damage() {
  sleep "$2" | "$watch" "$1" >"$work/damage"
  awk -v s="$2" 'NR > 1 { n++; px += $3 * $4 } END { printf "%d rectangles, %d pixels (%d a second, %d each)", n, px, px / s, n ? px / n : 0 }' "$work/damage"
}

cd "$work/drives/A"
ZUN_FRONTEND=window SDL_AUDIODRIVER=dummy ZUN_DRIVE_A="$work/drives/A" ZUN_DRIVE_C="$work/drives/C" \
  "$bin/dvsetup" 2>/dev/null &
program=$!
id=$(window dvsetup)
sleep 2
hz=$(getconf CLK_TCK)
t0=$(ticks "$program"); n0=$(ns "$program")
sleep "$idle"
t1=$(ticks "$program"); n1=$(ns "$program")
printf 'dvsetup in the window, idle %d s at its drive prompt: %s %% of a core by /proc/PID/stat\n' \
  "$idle" "$(awk "BEGIN { printf \"%.3f\", ($t1 - $t0) * 100 / ($hz * $idle) }")"
goal "dvsetup in the window, idle at its drive prompt, share of a core by schedstat" \
  "$(awk "BEGIN { printf \"%.4f\", ($n1 - $n0) / ($idle * 1e7) }")" at-most 0.1 " %"
printf 'dvsetup blinking for 5 s: %s (a cell is 16 x 32 pixels at 1280 x 800)\n' "$(damage "$id" 5)"
kill "$program"; wait "$program" 2>/dev/null || true; program=

# The floor beside it: the least an X client spends on one cell blinking at the same rate.
if [ -x "$floor" ]; then
  "$floor" &
  program=$!
  window blink_floor >/dev/null
  sleep 2
  n0=$(ns "$program")
  sleep "$idle"
  n1=$(ns "$program")
  printf 'the floor, a minimal X client blinking one cell at the same rate (%s), %d s: %s %% of a core by schedstat\n' \
    "$(basename "$floor")" "$idle" "$(awk "BEGIN { printf \"%.4f\", ($n1 - $n0) / ($idle * 1e7) }")"
  kill "$program"; wait "$program" 2>/dev/null || true; program=
fi

# DOSBox beside it, where it is installed: its share of a core and its blink's damage at its own
# prompt (Z:\>), its cursor blinking as the PC's does.
if command -v dosbox >/dev/null; then
  mkdir -p "$work/dosbox"
  ( cd "$work/dosbox" && HOME=$work/dosbox SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
      exec dosbox -noconsole >/dev/null 2>&1 ) &
  program=$!
  id=
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name '^DOSBox' 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.05
  done
  if [ -n "$id" ]; then
    sleep 2
    n0=$(ns "$program")
    sleep "$idle"
    n1=$(ns "$program")
    printf 'DOSBox at its prompt, %d s: %s %% of a core by schedstat; blinking for 5 s: %s\n' "$idle" \
      "$(awk "BEGIN { printf \"%.4f\", ($n1 - $n0) / ($idle * 1e7) }")" "$(damage "$id" 5)"
  else
    echo "DOSBox skipped: no window"
  fi
  kill "$program"; wait "$program" 2>/dev/null || true; program=
fi

cd "$work/drives/C/DV"
ZUN_FRONTEND=window SDL_AUDIODRIVER=dummy ZUN_DRIVE_C="$work/drives/C" "$bin/dvconf" 2>/dev/null &
program=$!
id=$(window dvconf)
sleep 2
xdotool windowfocus --sync "$id"
( sleep 0.5; xdotool key Tab ) &
key=$!
printf 'dvconf, one Tab: %s (the whole window is %d pixels)\n' "$(damage "$id" 2)" $((1280 * 800))
# The key's sender only: dvconf waits for keys until the cleanup ends it.
wait "$key"
