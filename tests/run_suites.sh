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
# Each tree's suite runs in ctest runs of its own (one run over several trees would merge the
# properties of tests of the same name: the second tree's programs and folders for the first's
# tests). In each tree the tests that hold a lock (label "locked": the window and DOSBox-window
# tests, each on a private X server) form a chain, one after the other, which runs from the start
# beside the tree's other tests (in one run, ctest would start them only as slots come free, and
# the chain would end last); the trees run side by side where there are jobs enough, else one
# after the other. Each run keeps its own costs, so that the longest tests start first next time.
trees=()
for tree in "$@"; do
  tree=$(realpath "$tree")
  trees+=("$tree")
  for part in locked rest; do
    mkdir -p "$tree/suite/$part"
    echo "subdirs(\"$tree\")" >"$tree/suite/$part/CTestTestfile.cmake"
  done
  # Listed once first: that writes the lists of tests the runs then read, which each run would
  # otherwise write again while another reads them.
  ctest --test-dir "$tree/suite/rest" -N >/dev/null
done
# A tree's suite: its chain beside the rest, the rest with `share` jobs.
suite_of() {
  local tree=$1 share=$2 result=0 chained
  ctest --test-dir "$tree/suite/locked" --output-on-failure -j 1 -L locked \
    >"$tree/suite/locked.log" 2>&1 &
  chained=$!
  ctest --test-dir "$tree/suite/rest" --output-on-failure -j "$share" -LE locked \
    >"$tree/suite/rest.log" 2>&1 || result=1
  wait "$chained" || result=1
  return $result
}
show() {
  echo "== $1"
  cat "$1/suite/rest.log"
  echo "== $1: the tests that hold a lock"
  cat "$1/suite/locked.log"
}
# The seconds a tree's other tests took together the last time (ctest's costs), 0 when unknown.
cost_of() {
  local costs=$1/suite/rest/Testing/Temporary/CTestCostData.txt
  if [ -r "$costs" ]; then
    awk '$0 == "---" { exit } NF == 3 { s += $3 } END { printf "%d", s }' "$costs"
  else
    echo 0
  fi
}
if [ "$jobs" -ge 4 ] && [ "${#trees[@]}" -gt 1 ]; then
  # The jobs go to the trees in proportion to what their tests cost (the sanitizer tree's take
  # longer), evenly while a cost is unknown; one more each, as the chain mostly waits.
  costs=() total=0
  for tree in "${trees[@]}"; do
    cost=$(cost_of "$tree")
    costs+=("$cost")
    if [ "$cost" -eq 0 ] || [ "$total" -lt 0 ]; then total=-1; else total=$((total + cost)); fi
  done
  runs=()
  for i in "${!trees[@]}"; do
    if [ "$total" -gt 0 ]; then
      share=$(((jobs * ${costs[$i]} + total / 2) / total))
    else
      share=$(((jobs + ${#trees[@]} - 1) / ${#trees[@]}))
    fi
    [ "$share" -lt 2 ] && share=2
    suite_of "${trees[$i]}" $((share + 1)) &
    runs+=($!)
  done
  for i in "${!trees[@]}"; do
    wait "${runs[$i]}" || status=1
    show "${trees[$i]}"
  done
else
  for tree in "${trees[@]}"; do
    suite_of "$tree" "$jobs" || status=1
    show "$tree"
  done
fi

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
