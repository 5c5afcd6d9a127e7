#!/usr/bin/env bash
# The outside checks of zef-cli's hiding in JPEG pictures (run by hand):
#
#   bench/jpeg_checks.sh ZEF_CLI ZEF_BENCH_JPEG_HIDE LEVELS PICTURE.jpg...
#
# For each picture and level (e, m, h), hides a random file as large as `info --json` says the
# level takes (with --force, so that every picture is measured), then compares the stego picture
# with its cover from outside (zef-bench-jpeg-hide --compare): the coefficients changed against
# the least a ±1 embedding of the bits carried must change, DC and colour coefficients changed,
# the largest move and the change rate of the most textured tenth of the blocks over the
# smoothest tenth. Prints a line for each and, per level, the medians; exits with 1 when a DC or
# colour coefficient changed or one moved by more than 1.
set -euo pipefail
cli=$1
compare=$2
levels=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for level in ${levels//,/ }; do
  : >"$scratch/rows"
  for picture in "$@"; do
    size=$("$cli" info --json "$picture" |
      sed -n "s/.*\"capacity_x\": {[^}]*\"$level\": *\([0-9-]*\).*/\1/p")
    [ -n "$size" ] && ((size > 0)) || continue
    head -c "$size" /dev/urandom >"$scratch/file"
    rm -f "$scratch/stego.jpg"
    "$cli" hide -q --force --container "$picture" --file "$scratch/file" \
      --output "$scratch/stego.jpg" --level "$level" --cipher x --password checks
    # The salt and the sealed header, then the file in chunks of 64 KiB, each with its seal.
    bits=$(((128 + 2584) + 8 * (size + 17 * ((size + 65535) / 65536))))
    line=$("$compare" --compare "$picture" "$scratch/stego.jpg" "$bits")
    echo "$level $picture $line" | tee -a "$scratch/rows"
    if ! grep -q ' dc 0 colour 0 largest 1 ' <<<"$line"; then failed=1; fi
  done
  awk -v level="$level" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { for (i = 3; i <= NF; i++) { if ($i == "over-bound") o[++n] = $(i + 1); if ($i == "bits-per-change") b[n] = $(i + 1); if ($i == "textured/smooth") t[n] = $(i + 1) } }
    END { if (n) printf "level %s, %d pictures: changes / bound %.2f, bits a change %.2f, textured / smooth %.2f (medians)\n", level, n, median(o, n), median(b, n), median(t, n) }
  ' "$scratch/rows"
done
exit $failed
