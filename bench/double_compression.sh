#!/usr/bin/env bash
# How often the double-compression estimate fires on pictures compressed once (false alarms) and
# twice (hits), run by hand over a folder of photographs:
#
#   double_compression.sh ZEF_BENCH_JPEG PHOTO_FOLDER SCRATCH_DIR
#
# Each photograph (a JPEG) is decoded and made three times smaller by averaging, which leaves no
# trace of its own compression's grid; that picture is then compressed once by cjpeg at each
# quality of SINGLE, and twice (cjpeg, djpeg, cjpeg) at each pair of PAIRS. The table gives, for
# each, how many pictures the estimate suspects. cjpeg and djpeg come from libjpeg-turbo-progs
# (scripts/install-deps.sh --bench).
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 ZEF_BENCH_JPEG PHOTO_FOLDER SCRATCH_DIR" >&2
  exit 2
fi
tool=$1
photos=$2
scratch=$3
single=(${SINGLE:-70 75 80 85 90 95})
pairs=(${PAIRS:-60:80 70:85 80:90 75:90 90:80 85:75 95:85 90:70})
mkdir -p "$scratch"

declare -A suspected total
n=0
while IFS= read -r -d '' photo; do
  n=$((n + 1))
  djpeg -ppm "$photo" >"$scratch/raw.ppm" 2>/dev/null || continue
  "$tool" shrink "$scratch/raw.ppm" "$scratch/base.ppm" 3
  files=()
  for q in "${single[@]}"; do
    cjpeg -quality "$q" "$scratch/base.ppm" >"$scratch/single-$q.jpg"
    files+=("$scratch/single-$q.jpg")
  done
  for pair in "${pairs[@]}"; do
    q1=${pair%:*}
    q2=${pair#*:}
    cjpeg -quality "$q1" "$scratch/base.ppm" | djpeg -ppm | cjpeg -quality "$q2" >"$scratch/double-$q1-$q2.jpg"
    files+=("$scratch/double-$q1-$q2.jpg")
  done
  while read -r signs flag path rest; do
    name=$(basename "$path" .jpg)
    total[$name]=$((${total[$name]:-0} + 1))
    [ "$flag" = 1 ] && suspected[$name]=$((${suspected[$name]:-0} + 1))
    if [ -n "${VERBOSE:-}" ]; then echo "$(basename "$photo") $name $signs $rest"; fi
  done < <("$tool" double "${files[@]}")
done < <(find "$photos" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -print0 | sort -z)

echo "$n photographs"
printf '%-16s %s\n' "picture" "suspected"
for q in "${single[@]}"; do
  printf '%-16s %d of %d\n' "single-$q" "${suspected[single-$q]:-0}" "${total[single-$q]:-0}"
done
for pair in "${pairs[@]}"; do
  name="double-${pair%:*}-${pair#*:}"
  printf '%-16s %d of %d\n' "$name" "${suspected[$name]:-0}" "${total[$name]:-0}"
done
