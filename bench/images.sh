#!/usr/bin/env bash
# dvsetup installing from a diskette image into C:, a directory against a 256 MB hard-disk image
# (an MBR and one FAT32 partition): wall time of whole runs, median of several rounds, and what
# the image costs beyond the directory. Two images: a fresh one (sparse, nearly empty) and one
# with 192 MB of files on it, which the copy made for each run must carry. Keys come from
# standard input (the plain frontend), so the figures hold no waits for a person.
# Uses the programs of build/ as they are; builds nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUN_BUILD_DIR:-$top/build}
dvsetup=$build/bin/dvsetup
mkdemo=$build/tools/mkdemo
rounds=${IMAGE_BENCH_ROUNDS:-7}
for tool in "$dvsetup" "$mkdemo" mkfs.fat mcopy; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

work=$build/bench-images
rm -rf "$work"
mkdir -p "$work/files" "$work/tmp"
trap 'rm -rf "$work"' EXIT
cd "$work"
export TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config HOME=$work
"$mkdemo" files >/dev/null
mkfs.fat -C -F 12 A.IMG 1440 >/dev/null
(cd files && mcopy -i ../A.IMG ./* ::)

now() { echo "${EPOCHREALTIME/,/.}"; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# A 256 MB disk: MBR, one FAT32 partition (type 0Ch) from sector 2048 to the end.
hard_disk() {
  rm -f "$1"
  truncate -s 256M "$1"
  local sectors=$(( 256 * 2048 - 2048 ))
  printf '\x00\xfe\xff\xff\x0c\xfe\xff\xff\x00\x08\x00\x00' | dd of="$1" bs=1 seek=446 conv=notrunc status=none
  printf "\\x$(printf %02x $((sectors & 255)))\\x$(printf %02x $(((sectors >> 8) & 255)))\\x$(printf %02x $(((sectors >> 16) & 255)))\\x00" |
    dd of="$1" bs=1 seek=458 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$1" bs=1 seek=510 conv=notrunc status=none
  mkfs.fat -F 32 --offset 2048 "$1" $(( sectors / 2 )) >/dev/null
}

boot_files() {  # $1: a directory, or an image with its partition offset in $2
  printf 'FILES=30\r\n' >CONFIG.SYS
  printf '@ECHO OFF\r\n' >AUTOEXEC.BAT
  if [ -d "$1" ]; then cp CONFIG.SYS AUTOEXEC.BAT "$1"/; else mcopy -o -i "$1@@$2" CONFIG.SYS AUTOEXEC.BAT ::; fi
}

# One install, Enter for everything: seconds.
install() {
  local start end
  start=$(now)
  printf 'c\ra\r\r\r\r\r\r\r' | ZUN_DRIVE_A=$work/A.IMG ZUN_DRIVE_C=$1 "$dvsetup" >/dev/null 2>&1 || true
  end=$(now)
  calc "$end - $start"
}

offset=$(( 2048 * 512 ))
series() {  # $1: label, $2: "dir", "fresh" or "full"
  local times=() i
  for ((i = 0; i < rounds; i++)); do
    case $2 in
      dir) rm -rf C && mkdir C && boot_files C; times+=("$(install "$work/C")") ;;
      *) cp --sparse=always "$2.img" HD.IMG && boot_files HD.IMG $offset; times+=("$(install "$work/HD.IMG")") ;;
    esac
  done
  median "${times[@]}"
}

hard_disk fresh.img
hard_disk full.img
for n in 1 2 3; do head -c 64M /dev/urandom >"data$n.bin"; done
mcopy -i "full.img@@$offset" data1.bin data2.bin data3.bin ::
rm -f data?.bin

dir=$(series directory dir)
fresh=$(series "fresh image" fresh)
full=$(series "full image" full)
mcopy -n -i "HD.IMG@@$offset" ::DV/ZUN01.SYS check.sys && cmp -s check.sys files/zun01.sys ||
  { echo "the install into the image did not arrive" >&2; exit 1; }
echo "dvsetup install from a diskette image, median of $rounds runs:"
echo "  into a directory:                         ${dir} s"
echo "  into a 256 MB hard-disk image, fresh:     ${fresh} s"
echo "  into a 256 MB hard-disk image, 192 MB on: ${full} s"
. "$top/bench/goals.sh"
goal "install into a fresh 256 MB hard-disk image, time beyond a directory's" \
  "$(calc "$fresh - $dir")" at-most 1 " s"
goal "install into a 256 MB hard-disk image holding 192 MB, time beyond a directory's" \
  "$(calc "$full - $dir")" at-most 1 " s"
