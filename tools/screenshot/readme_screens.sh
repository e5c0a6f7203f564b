#!/usr/bin/env bash
# The README's pictures of the screens, made afresh from the demo tree: dvsetup installs from A:
# onto C: playing doc/screens/dvsetup.script, then dvconf runs in C:\DV playing dvconf.script.
#   readme_screens.sh [DIRECTORY]   writes the PNG files there (default doc/screens)
# SCREENSHOT and MKDEMO name the tools (default build/tools/screenshot and build/tools/mkdemo).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
screens=$top/doc/screens
out=${1:-$screens}
screenshot=${SCREENSHOT:-$top/build/tools/screenshot}
export MKDEMO=${MKDEMO:-$top/build/tools/mkdemo}
if [ ! -x "$screenshot" ]; then
  echo "readme_screens.sh: $screenshot is not built (run make build first)" >&2
  exit 1
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$top/demo/setup_tree.sh" "$work" >/dev/null
# Only the demo drives, and the video mode the programs pick themselves.
while read -r name; do unset "$name"; done < <(env | sed -n 's/^\(ZUN_[A-Z_]*\)=.*/\1/p')
export ZUN_DRIVE_A=$work/A ZUN_DRIVE_C=$work/C

(cd "$work/A" && "$screenshot" dvsetup "$screens/dvsetup.script" "$out")
(cd "$work/C/DV" && "$screenshot" dvconf "$screens/dvconf.script" "$out")
