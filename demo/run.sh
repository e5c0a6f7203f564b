#!/usr/bin/env bash
# The package's typical life on a demo drive tree prepared under build/demo:
# dvsetup installs from drive A: (a diskette image made of the distribution when mtools is
# there) onto drive C:, dvconf edits C:\DV\ZUN01.SYS, dvpack compacts C:\DV\DVTR.DVB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build/bin
demo=$top/build/demo

"$top/demo/setup_tree.sh" "$demo" >/dev/null
export ZUN_DRIVE_A=$demo/A ZUN_DRIVE_C=$demo/C
# With mtools, the distribution goes onto a 1.44 MB diskette image, which then is drive A:.
if command -v mformat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1; then
  rm -f "$demo/A.IMG"
  mformat -C -f 1440 -v ZUN14 -i "$demo/A.IMG" ::
  mcopy -i "$demo/A.IMG" "$demo"/A/* ::
  export ZUN_DRIVE_A=$demo/A.IMG
fi
echo "Demo drive tree: A: = $ZUN_DRIVE_A (distribution), C: = $ZUN_DRIVE_C (hard disk)"

interactive=0
[ -t 0 ] && [ -t 1 ] && interactive=1

if [ $interactive = 1 ]; then
  echo "Step 1: dvsetup. Accept C: and A: with Enter, press a key at each prompt. Alt+X quits."
  read -r -p "Press Enter to start dvsetup..." _
  (cd "$demo/A" && "$bin/dvsetup") || true   # dvsetup always ends with exit code 1
  if [ -d "$demo/C/DV" ]; then
    echo "Installed into C:\\DV:"; ls "$demo/C/DV"
    echo "C:\\CONFIG.SYS now reads:"; tr -d '\r' < "$demo/C/CONFIG.SYS"
    echo "Step 2: dvconf in C:\\DV. Try Hardware Configuration, base 2f8, IRQ 3, OK, Save, Yes, Quit."
    read -r -p "Press Enter to start dvconf..." _
    (cd "$demo/C/DV" && "$bin/dvconf")
    echo "Driver parameter block (offsets 646-663) of C:\\DV\\ZUN01.SYS:"
    od -A d -t x1 -j 646 -N 18 "$demo/C/DV/ZUN01.SYS"
  fi
else
  echo "Not on a terminal: the interactive steps (dvsetup, dvconf) are skipped; copying the"
  echo "distribution by hand so that dvpack has its notebook."
  mkdir -p "$demo/C/DV"
  cp "$demo/A/dvtr.dvb" "$demo/C/DV/DVTR.DVB"
fi

book=$demo/C/DV/DVTR.DVB
if [ -f "$book" ]; then
  echo "Step 3: dvpack $book"
  before=$(stat -c %s "$book")
  "$bin/dvpack" "$book" || echo "dvpack ended with status $?"
  echo "DVTR.DVB: $before bytes before, $(stat -c %s "$book") after; backup DVTR.BAK: $(stat -c %s "$demo/C/DV/DVTR.BAK") bytes"
fi
