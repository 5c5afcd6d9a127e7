#!/usr/bin/env bash
# Measures zef-cli against plain copies of the same data (and its hiding against steghide's), as
# ratios taken within one run, so that the figures mean something on a busy machine.
#
#   run.sh ZEF_CLI GENERATOR TIMER SCRATCH_DIR [BUILD_TYPE] [RUN_WINDOW] [PNG_TOOL] [FIRST_WINDOW]
#          [JPEG_TOOL] [PROTECTED_TOOL]
#
# ROWS=REGEX measures only the rows whose names match (for instance ROWS='PNG|protected').
#
# TIMER is zef-bench-time, which runs one command and reports its wall-clock time, its CPU time
# and its peak memory.
#
# RUN_WINDOW, when given, is the program that drives the run window's handler offscreen; its
# hiding and extraction are measured against zef-cli doing the same.
#
# PNG_TOOL is zef-bench-png: it makes the 12-megapixel PNG and decodes and encodes it with libpng
# alone, the baseline of hiding in it. Without it the PNG rows are left out.
#
# JPEG_TOOL is zef-bench-jpeg: it makes a 12-megapixel JPEG and times the JPEG carrier's
# coefficient read and its writing pass on it, against djpeg | cjpeg of the same picture
# (libjpeg-turbo-progs). Without it, or without those tools, the JPEG rows are left out.
#
# PROTECTED_TOOL is zef-bench-protected: the protected format's first version, hidden as before the
# second took its place; the second version's hiding, extraction and memory are paired with it on
# a 12- and a 50-megapixel PNG, and with Debian's stegosuite (a Java program) on the same picture
# and file. Without it those rows are left out.
#
# FIRST_WINDOW is zef-bench-first-window: the windowed program's start until its first window is
# exposed, offscreen, timed as a whole process; its row has a limit in seconds beside its ratio.
#
# Each operation runs once to warm up, then RUNS times (default 9) alternating with its baseline:
# baseline, operation, baseline, operation ... (cp of the same data, or steghide), so that each
# pair sees the same load. A row shows the median of the pair ratios with their smallest and
# largest, which tells noise from a real change; the times are medians. Beside it, the median
# ratio of the CPU time (user and system) of the same pairs: on a busy machine a short run's
# wall clock is mostly its wait for a processor, its CPU time is the work it did. Outputs are
# removed between runs. Peak memory is the largest resident set of the process over its runs.
# The machine's load is printed before and after.
#
# zef-cli writes its output from a second thread only when no other task is running as it starts
# (see WriteBehindPays); ZEF_WRITE_BEHIND=1 or 0 in the environment forces the choice, so that
# both ways can be measured on the same machine.
#
# steghide's hiding time and memory grow much faster than the file: here 16 KB into the 30 MB
# picture took 4 s of CPU and 120 MB, 64 KB took 33 s and 840 MB, and 1 MB was still running after
# 13 minutes at 10 GB. So the comparison hides STEGHIDE_KB kilobytes (default 16) with both tools;
# STEGHIDE_KB=0 leaves it out. steghide gets an unlimited stack, which larger files need.
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 ZEF_CLI GENERATOR TIMER SCRATCH_DIR [BUILD_TYPE] [RUN_WINDOW]" >&2
  exit 2
fi
cli=$1
gen=$2
timer=$3
scratch=$4
build_type=${5:-}
run_window=${6:-}
png_tool=${7:-}
first_window=${8:-}
jpeg_tool=${9:-}
protected_tool=${10:-}
runs=${RUNS:-9}
# ROWS, when set, is an extended regular expression: only the rows whose names match it are
# measured (their inputs and baselines are made all the same).
rows_wanted=${ROWS:-}
steghide_kb=${STEGHIDE_KB:-16}
memory_target_kb=$((8 * 1024))

if [ "$build_type" != "Release" ]; then
  echo "warning: build type is '${build_type:-unset}', not Release; the figures may be pessimistic" >&2
fi
if ((steghide_kb > 0)); then
  command -v steghide >/dev/null || { echo "steghide is missing: scripts/install-deps.sh --bench" >&2; exit 1; }
fi

mkdir -p "$scratch"
out="$scratch/out"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT

# Inputs are made once and kept; a file of the wrong size is made again.
make_input() { # path size generator-arguments...
  local path=$1 size=$2
  shift 2
  if [ ! -f "$path" ] || [ "$(stat -c %s "$path")" != "$size" ]; then
    "$gen" "$@" "$path"
  fi
}
echo "Making inputs in $scratch ..."
make_input "$scratch/big.bmp" $((54 + 8192 * 3 * 8533)) bmp 8192 8533 # 200 MB
make_input "$scratch/100M.bmp" $((54 + 8192 * 3 * 4267)) bmp 8192 4267 # 100 MB
make_input "$scratch/mid.bmp" $((54 + 4096 * 3 * 2560)) bmp 4096 2560 # 30 MB
make_input "$scratch/small.bmp" $((54 + 64 * 3 * 64)) bmp 64 64       # 12 KB
make_input "$scratch/10M.txt" $((10 * 1024 * 1024)) text $((10 * 1024 * 1024))
make_input "$scratch/1M.txt" $((1024 * 1024)) text $((1024 * 1024))
make_input "$scratch/1K.txt" 1024 text 1024
make_input "$scratch/100M.bin" $((100 * 1024 * 1024)) random $((100 * 1024 * 1024))
make_input "$scratch/10min.wav" $((44 + 600 * 44100 * 4)) wav 600 # 10 minutes, stereo, 16 bit
make_input "$scratch/100K.bin" 100000 random 100000
if [ -n "$png_tool" ] && [ ! -s "$scratch/12M.png" ]; then
  "$png_tool" make 4000 3000 "$scratch/12M.png" >/dev/null
fi
if [ -n "$png_tool" ] && [ -n "$protected_tool" ] && [ ! -s "$scratch/50M.png" ]; then
  "$png_tool" make 8165 6124 "$scratch/50M.png" >/dev/null
fi

# timed OUTPUT COMMAND...: removes OUTPUT, runs COMMAND once; sets elapsed_ns, cpu_us and rss_kb.
elapsed_ns=0
cpu_us=0
rss_kb=0
timed() {
  local output=$1 t0 t1
  shift
  rm -f "$output"
  # Dirty pages of the previous run are written out first, not during this one.
  sync -f "$out" 2>/dev/null || true
  "$timer" "$scratch/cost" "$@" 2>"$scratch/err" ||
    { echo "failed: $*" >&2; cat "$scratch/err" >&2; exit 1; }
  read -r elapsed_ns cpu_us rss_kb <"$scratch/cost"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
smallest() { printf '%s\n' "$@" | sort -g | head -n 1; }
largest() { printf '%s\n' "$@" | sort -g | tail -n 1; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
two() { awk -v r="$1" 'BEGIN { printf "%.2f", r }'; }

rows=()
failures=0
# Each line is shown as soon as it is measured, and again in the table at the end.
add_row() {
  rows+=("$1")
  echo "  $1"
}
row_format='%-40s %9s %6s %11s %6s %7s %8s  %s'

# The baseline of the comparisons that follow: its output and its command.
base_name=""
base_out=""
base_cmd=()
baseline() { # NAME OUTPUT COMMAND...
  base_name=$1
  base_out=$2
  shift 2
  base_cmd=("$@")
}

# A second baseline, timed in the same rounds as the first and shown on a row of its own with the
# command's ratio to it: cp followed by a flush of the copy, for the commands whose outputs are
# flushed to the disk before they take their names. Such a row is judged against this like-with-
# like floor; its ratio to plain cp is shown beside it. Without arguments: none.
floor_name=""
floor_out=""
floor_cmd=()
second_baseline() { # [NAME OUTPUT COMMAND...]
  floor_name=${1:-}
  floor_out=${2:-}
  floor_cmd=("${@:3}")
}

ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / (b > 0 ? b : 1) }'; }

# compare NAME TARGET OUTPUT COMMAND...: the command against the current baseline, in pairs (in
# triples with a second baseline).
compare() {
  local name=$1 target=$2 output=$3
  shift 3
  if [ -n "$rows_wanted" ] && ! grep -Eq -- "$rows_wanted" <<<"$name"; then
    # The command still runs once when a later row reads what it writes.
    if [ "$output" != "$out/none" ]; then timed "$output" "$@"; fi
    return
  fi
  local i base_ns base_cpu times=() base_times=() ratios=() cpu_ratios=() peak=0 base_peak=0
  local floor_ns=0 floor_cpu=0 floor_times=() floor_ratios=() floor_cpu_ratios=() floor_peak=0
  local verdict=""
  timed "$base_out" "${base_cmd[@]}"
  if [ -n "$floor_name" ]; then timed "$floor_out" "${floor_cmd[@]}"; fi
  timed "$output" "$@"
  for ((i = 0; i < runs; i++)); do
    timed "$base_out" "${base_cmd[@]}"
    base_ns=$elapsed_ns
    base_cpu=$cpu_us
    base_times+=("$base_ns")
    if ((rss_kb > base_peak)); then base_peak=$rss_kb; fi
    if [ -n "$floor_name" ]; then
      timed "$floor_out" "${floor_cmd[@]}"
      floor_ns=$elapsed_ns
      floor_cpu=$cpu_us
      floor_times+=("$floor_ns")
      if ((rss_kb > floor_peak)); then floor_peak=$rss_kb; fi
    fi
    timed "$output" "$@"
    times+=("$elapsed_ns")
    ratios+=("$(ratio_of "$elapsed_ns" "$base_ns")")
    cpu_ratios+=("$(ratio_of "$cpu_us" "$base_cpu")")
    if [ -n "$floor_name" ]; then
      floor_ratios+=("$(ratio_of "$elapsed_ns" "$floor_ns")")
      floor_cpu_ratios+=("$(ratio_of "$cpu_us" "$floor_cpu")")
    fi
    if ((rss_kb > peak)); then peak=$rss_kb; fi
  done
  rm -f "$base_out" "$floor_out"
  local ratio spread judged
  ratio=$(two "$(median "${ratios[@]}")")
  spread="$(two "$(smallest "${ratios[@]}")")-$(two "$(largest "${ratios[@]}")")"
  judged=$ratio
  if [ -n "$floor_name" ]; then judged=$(two "$(median "${floor_ratios[@]}")"); fi
  if [ "$target" != "-" ] && awk -v r="$judged" -v t="$target" 'BEGIN { exit !(r > t) }'; then
    verdict="SLOW "
  fi
  # A row with a limit in seconds is judged by its median time, and shows the limit as its target.
  if [ -n "${row_time_limit:-}" ]; then
    target="${row_time_limit}s"
    if awk -v ns="$(median "${times[@]}")" -v s="$row_time_limit" 'BEGIN { exit !(ns / 1e9 > s) }'; then
      verdict="SLOW "
    fi
  fi
  if ((peak > ${row_memory_kb:-$memory_target_kb})); then verdict+="MEMORY"; fi
  if [ -n "$verdict" ]; then failures=$((failures + 1)); else verdict="ok"; fi
  add_row "$(printf "$row_format" "$name" "$(seconds "$(median "${times[@]}")")" "$ratio" \
    "$spread" "$(two "$(median "${cpu_ratios[@]}")")" "$target" "$peak" "$verdict")"
  add_row "$(printf "$row_format" "  baseline: $base_name" \
    "$(seconds "$(median "${base_times[@]}")")" "" "" "" "" "$base_peak" "")"
  if [ -n "$floor_name" ]; then
    add_row "$(printf "$row_format" "  baseline: $floor_name" \
      "$(seconds "$(median "${floor_times[@]}")")" "$(two "$(median "${floor_ratios[@]}")")" \
      "$(two "$(smallest "${floor_ratios[@]}")")-$(two "$(largest "${floor_ratios[@]}")")" \
      "$(two "$(median "${floor_cpu_ratios[@]}")")" "$target" "$floor_peak" "(judged)")"
  fi
}

echo "Load before: $(uptime)"
echo "Measuring ($runs pairs after a warm-up, each run right after its baseline) ..."

# Start-up: a command that reads a few kilobytes, against cp of the same picture.
baseline "cp of a 12 KB picture" "$out/copy-small.bmp" cp "$scratch/small.bmp" "$out/copy-small.bmp"
compare "info of a 12 KB picture (start-up)" 1.25 "$out/none" "$cli" info "$scratch/small.bmp"
if [ -n "$first_window" ]; then
  # Its own settings folder, so that the first window is the program-folder window of a first start.
  # The windows have no memory target of their own.
  row_time_limit=0.1
  row_memory_kb=$((1024 * 1024))
  compare "first window of zef (offscreen)" - "$out/none" env QT_QPA_PLATFORM=offscreen \
    XDG_CONFIG_HOME="$scratch/config" "$first_window"
  unset row_time_limit row_memory_kb
fi

# A hiding's output is flushed before it takes its name; cp's is not. Each hiding row shows its
# ratio to both: plain cp, and cp followed by a flush of the copy, the floor it is judged by.
flushed_copy() { # PICTURE OUTPUT
  second_baseline "cp, then sync of the copy" "$2" sh -c 'cp "$1" "$2" && sync "$2"' sh "$1" "$2"
}
# A small secret costs what a copy of the picture costs.
baseline "cp of the 100 MB picture" "$out/copy.bmp" cp "$scratch/100M.bmp" "$out/copy.bmp"
flushed_copy "$scratch/100M.bmp" "$out/synced.bmp"
for level in e m h; do
  compare "hide 1 KB in 100 MB, level $level (small)" 1.1 "$out/small-$level.bmp" \
    "$cli" hide --container "$scratch/100M.bmp" --file "$scratch/1K.txt" \
    --output "$out/small-$level.bmp" --level "$level" --cipher c --password benchmark
  rm -f "$out/small-$level.bmp"
done
baseline "cp of the 200 MB picture" "$out/copy.bmp" cp "$scratch/big.bmp" "$out/copy.bmp"
flushed_copy "$scratch/big.bmp" "$out/synced.bmp"
declare -A hide_target=([e]=1.25 [m]=1.25 [h]=1.4)
for level in e m h; do
  # The stego file of the last run stays for the extraction.
  compare "hide 10 MB in 200 MB, level $level" "${hide_target[$level]}" "$out/stego-$level.bmp" \
    "$cli" hide --container "$scratch/big.bmp" --file "$scratch/10M.txt" \
    --output "$out/stego-$level.bmp" --level "$level" --cipher c --password benchmark
done
second_baseline
for level in e m h; do
  compare "extract 10 MB from 200 MB, level $level" 0.8 "$out/x-$level.txt" \
    "$cli" extract --stego "$out/stego-$level.bmp" --output "$out/x-$level.txt" \
    --level "$level" --cipher c --password benchmark
  cmp -s "$out/x-$level.txt" "$scratch/10M.txt" || { echo "extraction at level $level differs" >&2; exit 1; }
  rm -f "$out/stego-$level.bmp" "$out/x-$level.txt"
done

baseline "cp of the 100 MB file" "$out/copy.bin" cp "$scratch/100M.bin" "$out/copy.bin"
# What any pass through user space costs at the least: reading the file into memory and writing as
# much from memory, each against cp of the file. No target: together they are the floor under the
# cipher rows, which do both and their cipher besides, where cp copies once inside the kernel.
compare "floor: read 100 MB into memory" - "$out/none" \
  dd if="$scratch/100M.bin" of=/dev/null bs=256k status=none
compare "floor: write 100 MB from memory" - "$out/zeros" \
  dd if=/dev/zero of="$out/zeros" bs=128k count=800 status=none
rm -f "$out/zeros"
# cp and then a flush of the copy to the disk: the floor for outputs that are flushed before they
# take their names, reported beside plain cp so that either comparison can be read.
compare "floor: cp of 100 MB, then sync of the copy" - "$out/synced.bin" \
  sh -c 'cp "$1" "$2" && sync "$2"' sh "$scratch/100M.bin" "$out/synced.bin"
flushed_copy "$scratch/100M.bin" "$out/synced.bin"
declare -A cipher_target=([w]=1.5 [c]=1.2 [v]=1.2 [n]=1.2)
for cipher in w c v n; do
  compare "encode 100 MB, cipher $cipher" "${cipher_target[$cipher]}" "$out/coded-$cipher" \
    "$cli" encode --cipher "$cipher" --password benchmark \
    --input "$scratch/100M.bin" --output "$out/coded-$cipher"
  compare "decode 100 MB, cipher $cipher" "${cipher_target[$cipher]}" "$out/plain-$cipher" \
    "$cli" decode --cipher "$cipher" --password benchmark \
    --input "$out/coded-$cipher" --output "$out/plain-$cipher"
  cmp -s "$out/plain-$cipher" "$scratch/100M.bin" || { echo "decoding with $cipher differs" >&2; exit 1; }
  rm -f "$out/coded-$cipher" "$out/plain-$cipher"
done
second_baseline

if ((steghide_kb > 0)); then
  small="$scratch/${steghide_kb}K.txt"
  head -c $((steghide_kb * 1024)) "$scratch/1M.txt" >"$small"
  ulimit -s unlimited
  baseline "steghide, the same file" "$out/steghide.bmp" steghide embed -cf "$scratch/mid.bmp" \
    -ef "$small" -sf "$out/steghide.bmp" -p benchmark -Z -f -q
  compare "hide $steghide_kb KB in 30 MB, level m" - "$out/zef.bmp" \
    "$cli" hide --container "$scratch/mid.bmp" --file "$small" \
    --output "$out/zef.bmp" --level m --cipher c --password benchmark
fi
# The size steghide cannot manage here, for zef-cli alone (against a copy of the picture).
baseline "cp of the 30 MB picture" "$out/copy.bmp" cp "$scratch/mid.bmp" "$out/copy.bmp"
compare "hide 1 MB in 30 MB, level m" - "$out/zef.bmp" \
  "$cli" hide --container "$scratch/mid.bmp" --file "$scratch/1M.txt" \
  --output "$out/zef.bmp" --level m --cipher c --password benchmark

# The protected format. Its key derivation takes 64 MiB by design, so its rows have their own
# memory target; and a hiding may cost what a first-format hiding of the same file costs, plus the
# key derivation, plus one more copy of the picture. The key derivation alone is measured as the
# encipherment of an empty file, which is little else.
: >"$scratch/empty"
baseline "cp of a 12 KB picture" "$out/copy-small.bmp" cp "$scratch/small.bmp" "$out/copy-small.bmp"
row_memory_kb=$((160 * 1024))
compare "key derivation (encode x of 0 bytes)" - "$out/empty.x" \
  "$cli" encode --cipher x --password benchmark --input "$scratch/empty" --output "$out/empty.x"
rm -f "$out/empty.x"
# The second version holds the picture, its costs and the trellis in memory: 200 MB of BMP are 70
# megapixels, more than the 50 whose limit is 1 GB; its time is quoted against the first
# version's hiding of the same file.
if [ -n "$protected_tool" ]; then
  row_memory_kb=$((1400 * 1024))
  baseline "version 1's hiding of the same" "$out/v1.bmp" \
    "$protected_tool" hide1 "$scratch/big.bmp" "$scratch/1M.txt" "$out/v1.bmp" benchmark
  compare "protected hide 1 MB in 200 MB, level m" - "$out/x-m.bmp" \
    "$cli" hide --container "$scratch/big.bmp" --file "$scratch/1M.txt" \
    --output "$out/x-m.bmp" --level m --cipher x --password benchmark
  baseline "cp of the 200 MB picture" "$out/copy.bmp" cp "$scratch/big.bmp" "$out/copy.bmp"
  compare "protected extract 1 MB from 200 MB, level m" - "$out/x.txt" \
    "$cli" extract --stego "$out/x-m.bmp" --output "$out/x.txt" --password benchmark
  cmp -s "$out/x.txt" "$scratch/1M.txt" || { echo "protected extraction differs" >&2; exit 1; }
  rm -f "$out"/x-?.bmp "$out/x.txt" "$out/v1.bmp"
  row_memory_kb=$((160 * 1024))
fi
baseline "cp of the 100 MB file" "$out/copy.bin" cp "$scratch/100M.bin" "$out/copy.bin"
compare "encode 100 MB, cipher x" - "$out/coded-x" \
  "$cli" encode --cipher x --password benchmark --input "$scratch/100M.bin" --output "$out/coded-x"
compare "decode 100 MB, cipher x" - "$out/plain-x" \
  "$cli" decode --cipher x --password benchmark --input "$out/coded-x" --output "$out/plain-x"
cmp -s "$out/plain-x" "$scratch/100M.bin" || { echo "decoding with x differs" >&2; exit 1; }
rm -f "$out/coded-x" "$out/plain-x"

# The second version against the first on the same 12-megapixel PNG and 100 KB: its hiding
# within three times the first's on every processor (quoted on one), faster than stegosuite, its
# extraction within 1.2 times the first's, and its peak memory within 400 MB at 12 megapixels and
# 1 GB at 50.
protected_rows() {
  local v1="$protected_tool" pic="$scratch/12M.png" file="$scratch/100K.bin"
  row_memory_kb=$((400 * 1024))
  baseline "version 1's hiding of the same" "$out/v1.png" "$v1" hide1 "$pic" "$file" "$out/v1.png" benchmark
  compare "v2 hide 100 KB in 12 MP PNG" 3.0 "$out/v2.png" \
    "$cli" hide --container "$pic" --file "$file" --output "$out/v2.png" --level e --cipher x \
    --password benchmark
  baseline "version 1's hiding, one processor" "$out/v1.png" \
    taskset -c 0 "$v1" hide1 "$pic" "$file" "$out/v1.png" benchmark
  compare "v2 hide 100 KB in 12 MP PNG, one processor" - "$out/v2.png" \
    taskset -c 0 "$cli" hide --container "$pic" --file "$file" --output "$out/v2.png" --level e \
    --cipher x --password benchmark
  if command -v stegosuite >/dev/null; then
    row_memory_kb=$((2 * 1024 * 1024))
    baseline "stegosuite embed, the same picture and file" "$out/st.png" \
      stegosuite embed -k benchmark -f "$file" -o "$out/st.png" "$pic"
    compare "v2 hide 100 KB in 12 MP PNG, against stegosuite" 1.0 "$out/v2.png" \
      "$cli" hide --container "$pic" --file "$file" --output "$out/v2.png" --level e --cipher x \
      --password benchmark
    rm -f "$out/st.png"
    row_memory_kb=$((400 * 1024))
  fi
  # Both stego files stay for the extraction; version 1's is read by the same reader.
  rm -f "$out/v1.png" "$out/v2.png"
  "$v1" hide1 "$pic" "$file" "$out/v1.png" benchmark
  "$cli" hide --container "$pic" --file "$file" --output "$out/v2.png" --level e --cipher x \
    --password benchmark -q
  baseline "version 1's extraction of the same" "$out/x1.bin" \
    "$cli" extract --stego "$out/v1.png" --output "$out/x1.bin" --password benchmark
  compare "v2 extract 100 KB from 12 MP PNG" 1.2 "$out/x2.bin" \
    "$cli" extract --stego "$out/v2.png" --output "$out/x2.bin" --password benchmark
  cmp -s "$out/x2.bin" "$file" || { echo "version 2's extraction differs" >&2; exit 1; }
  rm -f "$out/v1.png" "$out/v2.png" "$out/x1.bin" "$out/x2.bin"
  # The most a hiding holds in memory: a file at the capacity of «Легко».
  local full
  full=$("$cli" info --json "$pic" | sed -n 's/.*"capacity_x": {"e": *\([0-9]*\).*/\1/p')
  if [ -n "$full" ] && ((full > 0)); then
    head -c "$full" "$scratch/100M.bin" >"$scratch/full-e.bin"
    baseline "version 1's hiding of the same" "$out/v1.png" \
      "$v1" hide1 "$pic" "$scratch/full-e.bin" "$out/v1.png" benchmark
    compare "v2 hide at the capacity of «Легко», 12 MP" - "$out/v2.png" \
      "$cli" hide --container "$pic" --file "$scratch/full-e.bin" --output "$out/v2.png" \
      --level e --cipher x --password benchmark
  fi
  row_memory_kb=$((1024 * 1024))
  baseline "version 1's hiding of the same, 50 MP" "$out/v1.png" \
    "$v1" hide1 "$scratch/50M.png" "$file" "$out/v1.png" benchmark
  compare "v2 hide 100 KB in 50 MP PNG" - "$out/v2.png" \
    "$cli" hide --container "$scratch/50M.png" --file "$file" --output "$out/v2.png" --level e \
    --cipher x --password benchmark
  rm -f "$out/v1.png" "$out/v2.png"
}

# PNG and WAV containers: a hiding may cost what reading and writing the container costs at the
# least (libpng's own decoding and encoding; cp for a sound, whose bytes are copied as they are)
# times the target, plus the key derivation, which the baseline includes.
sizes=()
size_row() { # NAME CONTAINER OUTPUT
  sizes+=("$(printf '%-40s %12s bytes, the container %12s' "$1" "$(stat -c %s "$3")" "$(stat -c %s "$2")")")
}
if [ -n "$png_tool" ]; then
  baseline "libpng decode + encode + key derivation" "$out/base.x" bash -c '
    rm -f "$4" && "$1" library "$2" >/dev/null &&
    "$3" encode --cipher x --password benchmark --input "$5" --output "$4"' - "$png_tool" \
    "$scratch/12M.png" "$cli" "$out/base.x" "$scratch/empty"
  # Peak memory of the second version: the picture, its costs (two bytes a sample) and the
  # trellis's chunks, within 400 MB at 12 megapixels.
  row_memory_kb=$((400 * 1024))
  compare "protected hide 1 MB in 12 MP PNG, level e" - "$out/x.png" \
    "$cli" hide --container "$scratch/12M.png" --file "$scratch/1M.txt" \
    --output "$out/x.png" --level e --cipher x --password benchmark
  size_row "12 MP PNG with 1 MB hidden" "$scratch/12M.png" "$out/x.png"
  # A reader decodes the picture once and derives the key once, whatever it finds: the file, its
  # name and size, or nothing under a wrong password. The stego picture of the last hiding stays
  # for them.
  baseline "libpng decode + key derivation" "$out/base.x" bash -c '
    rm -f "$4" && "$1" decode "$2" >/dev/null &&
    "$3" encode --cipher x --password benchmark --input "$5" --output "$4"' - "$png_tool" \
    "$scratch/12M.png" "$cli" "$out/base.x" "$scratch/empty"
  compare "protected extract 1 MB from 12 MP PNG" 2.0 "$out/x.txt" \
    "$cli" extract --stego "$out/x.png" --output "$out/x.txt" --password benchmark
  cmp -s "$out/x.txt" "$scratch/1M.txt" || { echo "extraction from the PNG differs" >&2; exit 1; }
  compare "info --password of the 12 MP PNG" 2.0 "$out/none" \
    "$cli" info "$out/x.png" --password benchmark
  # Refused, as it must be: the row times the refusal, which exits with 1.
  compare "wrong password on the 12 MP PNG" 2.0 "$out/none" sh -c \
    '"$1" extract --stego "$2" --output "$3" --password wrong 2>/dev/null; [ $? -eq 1 ]' - \
    "$cli" "$out/x.png" "$out/wrong.txt"
  rm -f "$out/x.png" "$out/x.txt" "$out/base.x"
  # The PNG's compression on one processor against all of them, paired: the ratio is what the
  # pieces compressed side by side save.
  baseline "the same hiding on one processor" "$out/x1.png" taskset -c 0 \
    "$cli" hide --container "$scratch/12M.png" --file "$scratch/1M.txt" \
    --output "$out/x1.png" --level e --cipher x --password benchmark
  compare "the same hiding on every processor" - "$out/x.png" \
    "$cli" hide --container "$scratch/12M.png" --file "$scratch/1M.txt" \
    --output "$out/x.png" --level e --cipher x --password benchmark
  rm -f "$out/x.png" "$out/x1.png"
  if [ -n "$protected_tool" ]; then
    protected_rows
  fi
  row_memory_kb=$((160 * 1024))
fi
# The JPEG carrier on its own: what reading the coefficients and writing them back costs beside
# decoding the picture and encoding it again; then the protected format's hiding in it against
# the same, and against steghide hiding the same file in the same picture.
if [ -n "$jpeg_tool" ] && command -v djpeg >/dev/null && command -v cjpeg >/dev/null; then
  [ -s "$scratch/12M.jpg" ] || "$jpeg_tool" make 4000 3000 "$scratch/12M.jpg"
  baseline "djpeg | cjpeg of the 12 MP JPEG" "$out/re.jpg" \
    sh -c 'djpeg "$1" | cjpeg -quality 90 >"$2"' sh "$scratch/12M.jpg" "$out/re.jpg"
  # The coefficients of a 12 MP picture at 4:2:0 take 36 MB.
  row_memory_kb=$((128 * 1024))
  compare "JPEG coefficient read, 12 MP" - "$out/none" "$jpeg_tool" open "$scratch/12M.jpg"
  compare "JPEG read, every element visited" - "$out/none" "$jpeg_tool" read "$scratch/12M.jpg"
  compare "JPEG read + write, 1/64 elements moved" - "$out/copy.jpg" \
    "$jpeg_tool" copy "$scratch/12M.jpg" "$out/copy.jpg"
  size_row "12 MP JPEG, 1/64 elements moved" "$scratch/12M.jpg" "$out/copy.jpg"
  rm -f "$out/copy.jpg"
  # The protected hiding: the coefficients, their J-UNIWARD costs, the cover's checks, the key
  # derivation, the codes and the picture written, within 400 MB at 12 megapixels.
  row_memory_kb=$((400 * 1024))
  compare "protected hide 100 KB in 12 MP JPEG" 5.0 "$out/x.jpg" \
    "$cli" hide --container "$scratch/12M.jpg" --file "$scratch/100K.bin" \
    --output "$out/x.jpg" --level e --cipher x --password benchmark
  size_row "12 MP JPEG with 100 KB hidden" "$scratch/12M.jpg" "$out/x.jpg"
  baseline "the same JPEG hiding on one processor" "$out/x1.jpg" taskset -c 0 \
    "$cli" hide --container "$scratch/12M.jpg" --file "$scratch/100K.bin" \
    --output "$out/x1.jpg" --level e --cipher x --password benchmark
  compare "the same JPEG hiding on every processor" - "$out/x.jpg" \
    "$cli" hide --container "$scratch/12M.jpg" --file "$scratch/100K.bin" \
    --output "$out/x.jpg" --level e --cipher x --password benchmark
  if command -v steghide >/dev/null; then
    baseline "steghide embed of the same 100 KB" "$out/steg.jpg" \
      steghide embed -q -f -cf "$scratch/12M.jpg" -ef "$scratch/100K.bin" -sf "$out/steg.jpg" \
      -p benchmark
    compare "protected hide 100 KB in 12 MP JPEG, vs steghide" 3.0 "$out/x.jpg" \
      "$cli" hide --container "$scratch/12M.jpg" --file "$scratch/100K.bin" \
      --output "$out/x.jpg" --level e --cipher x --password benchmark
  fi
  # A reader reads the coefficients and derives the key once, whatever it finds.
  rm -f "$out/x.jpg"
  "$cli" hide --container "$scratch/12M.jpg" --file "$scratch/100K.bin" --output "$out/x.jpg" \
    --level e --cipher x --password benchmark -q
  baseline "coefficient read + key derivation" "$out/base.x" bash -c '
    rm -f "$4" && "$1" open "$2" >/dev/null &&
    "$3" encode --cipher x --password benchmark --input "$5" --output "$4"' - "$jpeg_tool" \
    "$scratch/12M.jpg" "$cli" "$out/base.x" "$scratch/empty"
  compare "protected extract 100 KB from 12 MP JPEG" 2.0 "$out/x.bin" \
    "$cli" extract --stego "$out/x.jpg" --output "$out/x.bin" --password benchmark
  cmp -s "$out/x.bin" "$scratch/100K.bin" || { echo "extraction from the JPEG differs" >&2; exit 1; }
  rm -f "$out/x.jpg" "$out/x1.jpg" "$out/x.bin" "$out/base.x" "$out/steg.jpg"
  # At 50 megapixels, within 1 GB.
  [ -s "$scratch/50M.jpg" ] || "$jpeg_tool" make 8165 6124 "$scratch/50M.jpg"
  baseline "djpeg | cjpeg of the 50 MP JPEG" "$out/re.jpg" \
    sh -c 'djpeg "$1" | cjpeg -quality 90 >"$2"' sh "$scratch/50M.jpg" "$out/re.jpg"
  row_memory_kb=$((1024 * 1024))
  compare "protected hide 100 KB in 50 MP JPEG" - "$out/x.jpg" \
    "$cli" hide --container "$scratch/50M.jpg" --file "$scratch/100K.bin" \
    --output "$out/x.jpg" --level e --cipher x --password benchmark
  rm -f "$out/x.jpg" "$out/re.jpg"
  row_memory_kb=$((160 * 1024))
fi
# The stego sound is flushed before it takes its name, so its copy is flushed too.
baseline "cp, sync of the copy + key derivation" "$out/copy.wav" bash -c '
  rm -f "$4" && cp "$2" "$3" && sync "$3" &&
  "$1" encode --cipher x --password benchmark --input "$5" --output "$4"' - "$cli" \
  "$scratch/10min.wav" "$out/copy.wav" "$out/base.x" "$scratch/empty"
# The second version prices and codes every sample of the sound: no target beside a copy.
row_memory_kb=$((1024 * 1024))
compare "protected hide 1 MB in 10 min WAV, level e" - "$out/x.wav" \
  "$cli" hide --container "$scratch/10min.wav" --file "$scratch/1M.txt" \
  --output "$out/x.wav" --level e --cipher x --password benchmark
size_row "10 min WAV with 1 MB hidden" "$scratch/10min.wav" "$out/x.wav"
rm -f "$out/x.wav" "$out/base.x"
unset row_memory_kb

if [ -n "$run_window" ]; then
  # The same hiding and extraction through the run window's handler, its bars painted, against
  # zef-cli; the window program makes the pairs itself, so that its toolkit's start is not counted.
  # Its exit status is the number of figures over their target.
  set +e
  window_rows=$("$run_window" --cli "$cli" --container "$scratch/big.bmp" --file "$scratch/10M.txt" \
    --code-file "$scratch/100M.bin" --scratch "$out" --runs "$runs" --level m --cipher c \
    --password benchmark 2>"$scratch/err")
  status=$?
  set -e
  if ((status >= 100)); then echo "failed: $run_window" >&2; cat "$scratch/err" >&2; exit 1; fi
  failures=$((failures + status))
  while IFS= read -r line; do add_row "$line"; done <<<"$window_rows"
fi

echo
echo "Load after: $(uptime)"
printf "$row_format\n" "operation" "median s" "ratio" "min-max" "cpu" "target" "peak KB" ""
printf '%s\n' "${rows[@]}"
echo
echo "Output sizes:"
printf '  %s\n' "${sizes[@]}"
echo
echo "ratio: median of (zef-cli time / baseline time) over $runs pairs; min-max: the spread of"
echo "those ratios; cpu: median of the CPU-time ratios of the same pairs (the verdict is the"
echo "ratio's). Peak memory target for zef-cli: $memory_target_kb KB; for the protected format,"
echo "whose key derivation takes 64 MiB: $((160 * 1024)) KB."
if ((failures > 0)); then
  echo "$failures figure(s) missed their target."
fi
