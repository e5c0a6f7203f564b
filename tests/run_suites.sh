#!/usr/bin/env bash
# Runs every suite of the build trees given, in one temporary directory of their own, then checks
# that they left nothing behind: no file in it, no mount below it, no process that it started.
# Usage: tests/run_suites.sh JOBS BUILD_DIR...
set -uo pipefail
jobs=$1
shift
suite=$(mktemp -d "${TMPDIR:-/tmp}/zun-suite.XXXXXX")
# No drives file of the user's reaches the programs: the suite's own, empty, configuration.
config=$(mktemp -d "${TMPDIR:-/tmp}/zun-suite-config.XXXXXX")
export TMPDIR=$suite TMUX_TMPDIR=$suite XDG_CONFIG_HOME=$config
status=0
# The trees' suites share the jobs in one ctest run: one tree's long tests run beside the other's
# short ones, and the longest of all (by ctest's costs from the last run, kept in the first
# tree) start first; before there are costs, the first tree's tests start first. A test's
# number tells its tree.
all=$(realpath "$1")/all-trees
mkdir -p "$all"
first=1
: >"$all/CTestTestfile.cmake"
for tree in "$@"; do
  tree=$(realpath "$tree")
  count=$(ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p')
  echo "tests $first-$((first + count - 1)): $tree"
  first=$((first + count))
  echo "subdirs(\"$tree\")" >>"$all/CTestTestfile.cmake"
done
ctest --test-dir "$all" --output-on-failure -j "$jobs" || status=1

left=0
# A process that the suite started carries its TMPDIR.
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  [ "$pid" = $$ ] && continue
  if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "TMPDIR=$suite"; then
    echo "left behind: process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    left=1
  fi
done
while read -r _ point _; do
  case $point in
    "$suite"/*) echo "left behind: mount $point"; left=1 ;;
  esac
done </proc/mounts
if [ -n "$(ls -A "$suite")" ]; then
  echo "left behind in the temporary directory:"
  ls -A "$suite" | head -20
  left=1
fi
rm -rf "$config"
[ "$left" -eq 0 ] && rm -rf "$suite"
[ "$left" -eq 0 ] && echo "nothing left behind"
exit $((status | left))
