#!/usr/bin/env bash
# dvpack on a small NoteBook made by our own format code: the tree before and after, the
# sizes, and the backup it leaves. Uses build/ as it is (make build first).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUN_BUILD_DIR:-$top/build}
gen=$build/pack/notebook_gen
dvpack=$build/bin/dvpack
for tool in "$gen" "$dvpack"; do
  [ -x "$tool" ] || { echo "missing $tool: run make build first" >&2; exit 1; }
done
demo=$build/demo-pack
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

"$gen" demo PHONES.DVB
echo "A NoteBook with dead space, its folders placed after their contents, and an entry"
echo "behind a free slot that the rebuild must drop:"
"$gen" list PHONES.DVB
echo
echo "\$ dvpack PHONES.DVB"
status=0
"$dvpack" PHONES.DVB || status=$?
echo
echo "exit status $status"
echo
echo "After the rebuild (depth first, every offset renumbered, dead space gone):"
"$gen" list PHONES.DVB
echo "Backup PHONES.BAK: $(stat -c %s PHONES.BAK) bytes, the former contents:" \
  "$(cmp -s <("$gen" demo /dev/stdout) PHONES.BAK && echo identical || echo DIFFERENT)"
echo
echo "A second rebuild changes nothing:"
cp PHONES.DVB once.dvb
"$dvpack" PHONES.DVB >/dev/null
cmp -s once.dvb PHONES.DVB && echo "  byte for byte the same" || echo "  DIFFERENT"
rm -f once.dvb once.BAK
