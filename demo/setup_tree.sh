#!/usr/bin/env bash
# Prepares a fresh demo drive tree for dvsetup under DIR (default build/demo):
#   DIR/A  the distribution diskette: the fifteen stand-in files made by build/tools/mkdemo, with
#          the real DOS programs build/dos/DVPACK.COM and DVSETUP.COM as DVPACK.EXE and
#          DVSETUP.EXE where they are built (a .COM image runs as such under DOS whatever its
#          extension)
#   DIR/C  a hard disk holding a small CONFIG.SYS and AUTOEXEC.BAT (CR LF line ends)
# and prints the exports that map them as drives A: and C:.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=${1:-$top/build/demo}
mkdemo=${MKDEMO:-$top/build/tools/mkdemo}
dos=${DOS_PROGRAMS:-$top/build/dos}
if [ ! -x "$mkdemo" ]; then
  echo "setup_tree.sh: $mkdemo is not built (run make build first)" >&2
  exit 1
fi

mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
rm -rf "$demo/A" "$demo/C"
mkdir -p "$demo/A" "$demo/C"
"$mkdemo" "$demo/A"
# In place of the stand-ins, under the stand-ins' spelling of the names.
for program in DVPACK DVSETUP; do
  if [ -f "$dos/$program.COM" ]; then
    for file in "$demo/A"/*; do
      name=$(basename "$file")
      if [ "${name^^}" = "$program.EXE" ]; then cp "$dos/$program.COM" "$file"; fi
    done
  fi
done
printf 'FILES=30\r\nBUFFERS=20\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n' >"$demo/C/CONFIG.SYS"
printf '@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n' >"$demo/C/AUTOEXEC.BAT"

echo "export ZUN_DRIVE_A=$demo/A"
echo "export ZUN_DRIVE_C=$demo/C"
