#!/usr/bin/env bash
# How often the detector of decompressed JPEGs (src/protect/JpegTrace.h) is wrong, on photographs
# from Debian's wallpaper packages. Run by hand, not by make bench: it downloads ~250 MB of
# packages (apt-get download, nothing installed) and needs cjpeg/djpeg (libjpeg-turbo-progs).
#
#   bench/jpeg_trace.sh BUILD_DIR [WORK_DIR]
#
# Clean pictures: every photograph shrunk by an area filter (factors 4, 5 and 6), which leaves no
# trace of the JPEG it was shipped as, cut into 256 x 256 tiles, in colour (factors 4 and 6) and
# grey (5). JPEG-once pictures: each clean tile compressed by cjpeg at qualities 75 to 98 and
# decompressed by djpeg, as it is and cropped by 3 columns and 5 rows (the grid then starts at
# column 5, row 3). Prints the share found in each group.
set -euo pipefail

build=$(realpath "$1")
work=${2:-/tmp/zef-jpeg-trace}
tool="$build/bench/zef-bench-jpeg-trace"
cmake --build "$build" --target zef-bench-jpeg-trace >/dev/null
mkdir -p "$work/debs" "$work/x" "$work/clean" "$work/jpeg"

if [ ! -e "$work/x/.done" ]; then
  (cd "$work/debs" && apt-get download gnome-backgrounds plasma-workspace-wallpapers \
     mate-backgrounds lomiri-wallpapers lomiri-wallpapers-20.04 lomiri-wallpapers-16.04 \
     ukui-wallpapers >/dev/null)
  for deb in "$work"/debs/*.deb; do dpkg -x "$deb" "$work/x"; done
  touch "$work/x/.done"
fi

# One photograph per wallpaper (its largest size), at least 1.5 MP, none twice.
photos() {
  find "$work/x/" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -size +300k -printf '%s %p\n' |
    sort -rn | awk '{ p = $2; key = p; sub(/\/contents\/.*/, "", key); sub(/_[0-9]+x[0-9]+\.jpg$/, "", key);
                      sub(/\.jpg$/, "", key); if (!(key in seen)) { seen[key] = 1; print p } }'
}

if [ ! -e "$work/clean/.done" ]; then
  n=0
  while read -r photo; do
    djpeg -pnm "$photo" > "$work/photo.ppm" 2>/dev/null || continue
    n=$((n + 1))
    "$tool" tiles "$work/photo.ppm" 4 256 "$work/clean/c4-$n"
    "$tool" tiles "$work/photo.ppm" 6 256 "$work/clean/c6-$n"
    "$tool" tiles "$work/photo.ppm" 5 256 "$work/clean/g5-$n" grey
  done < <(photos)
  echo "photographs: $n"
  touch "$work/clean/.done"
fi

rate() {  # label, then files: the share the detector finds
  local label=$1
  shift
  "$tool" score "$@" | awk -v label="$label" '{ n++; found += $2 }
    END { printf "%-28s %4d of %4d found (%.1f %%)\n", label, found, n, 100 * found / n }'
}

clean=("$work"/clean/*.p?m)
rate "clean" "${clean[@]}"
"$tool" score "${clean[@]}" | sort -k3 -n -r | head -5 | sed 's/^/  highest clean: /'

for q in 75 85 90 95 98; do
  rm -f "$work"/jpeg/*
  for f in "${clean[@]}"; do
    base=$(basename "$f")
    cjpeg -quality "$q" "$f" | djpeg -pnm > "$work/jpeg/$base"
    "$tool" crop "$work/jpeg/$base" 3 5 "$work/jpeg/crop-$base"
  done
  rate "jpeg q$q" "$work"/jpeg/[cg][0-9]*.p?m
  rate "jpeg q$q cropped 3,5" "$work"/jpeg/crop-*.p?m
  "$tool" score "$work"/jpeg/crop-*.p?m | awk '$2 == 1 && !($4 == 5 && $5 == 3) { bad++ }
    END { if (bad) printf "  wrong grid offset: %d\n", bad }'
done
