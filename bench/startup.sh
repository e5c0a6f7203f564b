#!/usr/bin/env bash
# Start-up on a terminal, side by side with full-screen programs from Debian: the time from the
# fork to the last byte of the first screen and the memory while waiting for a key (median of
# RUNS runs, see startup.py), for dvconf and dvsetup on their first screens, for dialog and
# whiptail with a message box, and for --version of the programs. The window frontend is a
# module the programs load only when it is chosen: on a terminal they map as few shared objects
# as the others (the .so column).
# Needs python3; dialog and whiptail are measured where installed
# (apt-get install dialog whiptail). BENCH_HELLO=/path/to/hello adds another program (the hello
# of a text-mode window toolkit, for one) to the table.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUN_BUILD_DIR:-$top/build}
bin=${BENCH_BIN:-$build/bin}
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }
for tool in "$bin/dvconf" "$bin/dvsetup" "$bin/dvpack" "$build/tools/mkdemo"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (make build)" >&2; exit 1; }
done
work=$build/bench-startup
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
MKDEMO=$build/tools/mkdemo "$top/demo/setup_tree.sh" "$work/drives" >/dev/null
mkdir -p "$work/drives/C/DV"
cp "$work/drives/A/"* "$work/drives/C/DV/"
drives="ZUN_DRIVE_A='$work/drives/A' ZUN_DRIVE_C='$work/drives/C'"

programs=(
  "dvconf=cd '$work/drives/C/DV' && $drives exec '$bin/dvconf'"
  "dvsetup=cd '$work/drives/A' && $drives exec '$bin/dvsetup'"
)
for peer in whiptail dialog; do
  if command -v "$peer" >/dev/null; then
    programs+=("$peer=exec $peer --msgbox 'ZUN-14 caller-ID package' 10 40")
  else
    echo "($peer not installed: apt-get install $peer)"
  fi
done
[ -n "${BENCH_HELLO:-}" ] && programs+=("hello=exec '$BENCH_HELLO'")
programs+=(
  "dvconf --version=run:exec '$bin/dvconf' --version"
  "dvpack --version=run:exec '$bin/dvpack' --version"
)
[ -n "${BENCH_HELLO:-}" ] && programs+=("true=run:exec true")
python3 "$top/bench/startup.py" "${programs[@]}"
