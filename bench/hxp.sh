#!/usr/bin/env bash
# hxp benchmarks, each figure side by side with the usual tool in one run:
#   1. hxp diff on two large files with scattered differences, against cmp -l,
#      and the peak memory of both;
#   2. what the fingerprints and the journal cost: hxp apply of the script
#      that hxp diff made for a large file, against xxd -r writing the same
#      changes blindly and then sync FILE, so that both end on the disk; the
#      same pair on tmpfs, where a flush costs nothing; the peak memory of
#      hxp apply on that file and on a tiny one;
#   3. hxp apply of a million changes, spread over the file, in one block and
#      in random order, against xxd -r applying the same changes in the same
#      order, without a flush that costs anything (tmpfs) and with them (its
#      hex dumps hold up to sixteen adjacent bytes a line; the block also one
#      change a line);
#   4. hxp check of the random-order script against the same script in
#      address order;
#   5. the peak memory of hxp check, undo and apply (and of the hxp diff that
#      made the script) for scripts of millions of lines;
#   6. hxp recover: after an apply of the largest script of rows 5 killed
#      half-way through its writes, against that apply itself; and after an
#      apply over many small files killed early, half-way and late: every
#      file named is read where the journal has bytes of it, and only the
#      files written are written and flushed.
# Builds hxp (Release) when needed, makes every input in scratch directories
# outside the repository, checks that every tool makes the same file before
# anything is timed, and prints one table.
#
#   bench/hxp.sh                      the full run (ten minutes or more)
#   BENCH_DIFF_MIB=4 BENCH_DIFF_CHANGES=1000 BENCH_APPLY_MIB=1 BENCH_APPLY_CHANGES=1000 \
#     BENCH_ORDER_MIB=1 BENCH_ORDER_CHANGES=10000 BENCH_MEMORY_MIB=1 \
#     BENCH_MEMORY_LINES="20000 100000" BENCH_RUNS=2 bench/hxp.sh      a quick one
#
# Settings (environment):
#   BENCH_DIFF_MIB       size of the two files of hxp diff, in MiB (1024)
#   BENCH_DIFF_CHANGES   bytes that differ between them (100000)
#   BENCH_APPLY_MIB      size of the target of rows 2, in MiB (256)
#   BENCH_APPLY_CHANGES  its changes, spread over it (100000)
#   BENCH_TINY_KIB       size of the tiny target of rows 2, in KiB (1024); it
#                        gets as many changes, at most one in two bytes
#   BENCH_ORDER_MIB      size of the target of rows 3 and 4, in MiB (64)
#   BENCH_ORDER_CHANGES  its changes in each order (1000000)
#   BENCH_MEMORY_MIB     size of the target of rows 5, in MiB (64)
#   BENCH_MEMORY_LINES   the CHANGE lines of the scripts of rows 5, one figure
#                        each ("2000000 5000000 10000000"); the change log
#                        holds 1.5 Mi scattered changes (64 MiB with the
#                        room to sort them) before it spills to a scratch
#                        file, so the figures stay flat past that
#   BENCH_RECOVER_FILES  the files of the apply of rows 6 (1000; each prepared
#                        run applies them all, a flush each, so ten thousand
#                        take the better part of an hour to prepare)
#   BENCH_RUNS           timed runs of each command (5)
#   BENCH_TMPFS          where the runs without a costly flush go: a folder
#                        on tmpfs, or "none" to leave them out (/dev/shm when
#                        it is tmpfs with room enough)
#   BENCH_BUILD_DIR      where to build (build-bench in the repository)
#   TMPDIR               where the scratch directory goes (/tmp): the runs
#                        with flushes go to its disk
#
# Needs bash, awk, cmake and a C++ compiler, the xxHash header, hyperfine,
# xxd, cmp, sync and /usr/bin/time (Debian: hyperfine xxd time libxxhash-dev).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
diff_mib=${BENCH_DIFF_MIB:-1024}
diff_changes=${BENCH_DIFF_CHANGES:-100000}
apply_mib=${BENCH_APPLY_MIB:-256}
apply_changes=${BENCH_APPLY_CHANGES:-100000}
tiny_kib=${BENCH_TINY_KIB:-1024}
order_mib=${BENCH_ORDER_MIB:-64}
order_changes=${BENCH_ORDER_CHANGES:-1000000}
memory_mib=${BENCH_MEMORY_MIB:-64}
read -r -a memory_lines <<<"${BENCH_MEMORY_LINES:-2000000 5000000 10000000}"
recover_files=${BENCH_RECOVER_FILES:-1000}
runs=${BENCH_RUNS:-5}

say() { echo "bench: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# ---- Tools, settings, program ---------------------------------------------------

missing=()
for tool in hyperfine xxd cmp sync awk cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=(/usr/bin/time)
cxx=${CXX:-c++}
command -v "$cxx" >/dev/null || missing+=("$cxx")
((${#missing[@]} == 0)) || die "missing: ${missing[*]} (Debian: apt-get install hyperfine xxd time)"

diff_size=$((diff_mib << 20))
apply_size=$((apply_mib << 20))
tiny_size=$((tiny_kib << 10))
order_size=$((order_mib << 20))
memory_size=$((memory_mib << 20))
tiny_changes=$((apply_changes < tiny_size / 2 ? apply_changes : tiny_size / 2))
((${#memory_lines[@]} > 0)) || die "BENCH_MEMORY_LINES names no script"
((diff_changes >= 1 && diff_changes <= diff_size)) || die "BENCH_DIFF_CHANGES: between 1 and the bytes of the file"
((apply_changes >= 1 && apply_changes <= apply_size)) || die "BENCH_APPLY_CHANGES: between 1 and the bytes of the file"
((tiny_changes >= 1)) || die "BENCH_TINY_KIB: at least 1"
((order_changes >= 1 && order_changes <= order_size)) || die "BENCH_ORDER_CHANGES: between 1 and the bytes of the file"
for n in "${memory_lines[@]}"; do
  ((n >= 1 && n <= memory_size)) || die "BENCH_MEMORY_LINES: each between 1 and the bytes of the file"
done
((runs >= 2)) || die "BENCH_RUNS: at least 2"
((recover_files >= 10)) || die "BENCH_RECOVER_FILES: at least 10"

build_dir=${BENCH_BUILD_DIR:-$repo/build-bench}
say "building $build_dir (Release)"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target hxp >/dev/null
hxp=$(realpath "$build_dir/hxp")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hxp-bench.XXXXXX")
flushless=""
cleanup() {
  rm -rf "$scratch"
  [ -z "$flushless" ] || rm -rf "$flushless"
}
trap cleanup EXIT
case "$scratch/" in "$repo"/*) die "the scratch directory must lie outside the repository" ;; esac
scratch_fs=$(stat -f -c %T "$scratch")

# The runs without a costly flush: on tmpfs, where fsync has nothing to
# write, so that the same commands show what they cost apart from the disk.
# It needs room for the targets of rows 2 and 3 and their scripts.
tmpfs_need=$((((apply_mib + order_mib) << 20) + 200 * (apply_changes + 4 * order_changes) + (16 << 20)))
tmpfs_setting=${BENCH_TMPFS:-auto}
tmpfs_note=""
if [ "$tmpfs_setting" = auto ]; then
  tmpfs_setting=none
  if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
    if (($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') * 1024 >= tmpfs_need)); then
      tmpfs_setting=/dev/shm
    else
      tmpfs_note="/dev/shm has too little room; set BENCH_TMPFS"
    fi
  else
    tmpfs_note="no /dev/shm on tmpfs; set BENCH_TMPFS"
  fi
fi
if [ "$tmpfs_setting" != none ]; then
  [ -d "$tmpfs_setting" ] || die "BENCH_TMPFS: no folder $tmpfs_setting"
  flushless=$(mktemp -d "$tmpfs_setting/hxp-bench.XXXXXX")
  flushless_fs=$(stat -f -c %T "$flushless")
  case "$flushless/" in "$repo"/*) die "BENCH_TMPFS must lie outside the repository" ;; esac
else
  tmpfs_note=${tmpfs_note:-"left out (BENCH_TMPFS=none)"}
fi

say "compiling the input maker"
inputs=$scratch/hxp_inputs
"$cxx" -std=c++20 -O2 -o "$inputs" "$repo/bench/hxp_inputs.cc" || die "cannot compile bench/hxp_inputs.cc"
# The library of the tests that holds a program at the N-th write to a named
# file: it kills an apply at an exact moment, so that recover has the same
# work in every run.
pause_shim=$scratch/pause_shim.so
"$cxx" -std=c++20 -O2 -shared -fPIC -o "$pause_shim" "$repo/tests/support/pause_shim.cc" -ldl ||
  die "cannot compile tests/support/pause_shim.cc"

# ---- Helpers ----------------------------------------------------------------------

q() { printf '%q' "$1"; }

# diff_script ORIGINAL MODIFIED SCRIPT RSS COUNT: the script hxp diff makes
# of the pair (in the folder of ORIGINAL, where the script goes), checked
# against the COUNT changes that it must hold; RSS, when not empty, is the
# file that gets the peak memory of hxp diff. The script must carry the
# fingerprints, so that check and apply always hash the whole target.
diff_script() {
  local original=$1 modified=$2 script=$3 rss=$4 count=$5 time=()
  [ -z "$rss" ] || time=(/usr/bin/time -f %M -o "$rss")
  "${time[@]}" "$hxp" diff "$original" "$modified" -o "$script" 2>>"$scratch/hxp.log" || {
    tail -n 20 "$scratch/hxp.log" >&2
    die "hxp diff $original $modified failed"
  }
  grep -q '^# hxp fingerprint: ' "$script" || die "$script has no fingerprint line"
  [ "$(grep -c '^CHANGE ' "$script")" = "$count" ] || die "$script does not hold the $count changes"
}

# same FILE WANTED WHAT: dies unless FILE is byte for byte WANTED.
same() { cmp -s "$1" "$2" || die "$3 did not make the wanted file"; }

# run_ok WHAT COMMAND...: runs a command whose outcome is checked afterwards.
run_ok() {
  local what=$1
  shift
  "$@" >>"$scratch/hxp.log" 2>&1 || {
    tail -n 20 "$scratch/hxp.log" >&2
    die "$what failed"
  }
}

# Every hyperfine run: mean, standard deviation, fastest run and CPU time of
# each command, by its name, from its CSV.
declare -A mean stddev fastest cpu
measure() {
  local csv=$scratch/$1.csv name m s user system f
  say "timing $1"
  shift
  if ! hyperfine --style basic --runs "$runs" --export-csv "$csv" "$@" >>"$scratch/hyperfine.log" 2>&1; then
    tail -n 20 "$scratch/hyperfine.log" >&2
    die "hyperfine failed"
  fi
  while IFS=, read -r name m s _ user system f _; do
    [ "$name" = command ] && continue
    mean[$name]=$m stddev[$name]=$s fastest[$name]=$f
    cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  done <"$csv"
}

# max_rss COMMAND...: the peak resident set of one run, in KiB; a run that
# fails stops the benchmark.
max_rss() {
  /usr/bin/time -f %M -o "$scratch/rss.txt" "$@" >>"$scratch/hxp.log" 2>&1 || {
    tail -n 20 "$scratch/hxp.log" >&2
    die "$* failed"
  }
  tail -n 1 "$scratch/rss.txt"
}

# killed_apply SCRIPT FILE N: hxp apply of SCRIPT in the current folder,
# killed with SIGKILL as it is about to make its N-th write to FILE; its
# journal stays.
killed_apply() {
  local held=$scratch/held pid
  rm -rf "$held" && mkdir "$held" && mkfifo "$held/paused" "$held/resume"
  LD_PRELOAD=$pause_shim HEXPOKE_PAUSE_DIR=$held HEXPOKE_PAUSE_FILE_WRITE="$2:$3" "$hxp" apply "$1" \
    >>"$scratch/hxp.log" 2>&1 &
  read -r pid <"$held/paused"
  kill -KILL "$pid"
  wait 2>/dev/null || true
  [ -e "$1-journal" ] || die "the apply of $1 killed at write $3 of $2 left no journal"
}

# ---- 1. hxp diff against cmp -l --------------------------------------------------------

say "making two files of $diff_mib MiB with $diff_changes bytes apart"
mkdir "$scratch/diff"
cd "$scratch/diff"
"$inputs" random original.bin "$diff_size" 1
"$inputs" change original.bin modified.bin - - spread "$diff_changes" 2
[ "$("$hxp" diff original.bin modified.bin | grep -c '^CHANGE')" = "$diff_changes" ] ||
  die "hxp diff did not find every difference"
[ "$(cmp -l original.bin modified.bin | wc -l)" = "$diff_changes" ] || die "cmp -l did not find every difference"

# cmp -l exits 1 when the files differ, which is what it is given. Both write
# what they find into a pipe: cmp stops at the first difference when its
# output is /dev/null.
measure diff --warmup 1 -i --output=pipe \
  -n "hxp diff" "$(q "$hxp") diff original.bin modified.bin" \
  -n "cmp -l" "cmp -l original.bin modified.bin"
rss_diff=$(max_rss "$hxp" diff original.bin modified.bin -o diff-rss.hxp)
rss_cmp=$(max_rss sh -c 'cmp -l original.bin modified.bin | cat >/dev/null')
cd "$scratch"
rm -rf "$scratch/diff"

# ---- Workspaces -------------------------------------------------------------------------

# A workspace is a folder that holds a target (target.bin, as its pristine
# file), scripts of hxp diff for it, the same changes as hex dumps for xxd -r
# (NAME.hex), and restore-NAME.hex, which puts the bytes back. The pristine
# and the modified files stay on the disk as the references (pristine.bin,
# NAME.bin); the folder is copied to tmpfs for the runs without a costly
# flush.

# workspace FOLDER SIZE SEED: a new workspace with a pristine target.
workspace() {
  mkdir "$1"
  "$inputs" random "$1/pristine.bin" "$2" "$3"
  cp "$1/pristine.bin" "$1/target.bin"
}

# changes FOLDER NAME spread|block COUNT SEED: NAME.bin, NAME.hxp, NAME.hex
# and restore-NAME.hex of COUNT changes in address order.
changes() {
  local folder=$1 name=$2
  "$inputs" change "$folder/pristine.bin" "$folder/$name.bin" "$folder/$name.hex" "$folder/restore-$name.hex" "$3" "$4" "$5"
  diff_script "$folder/target.bin" "$folder/$name.bin" "$folder/$name.hxp" "" "$4"
}

# copy_to_tmpfs FOLDER: the workspace without its references, on tmpfs.
copy_to_tmpfs() {
  local from=$scratch/$1 to=$flushless/$1
  mkdir "$to"
  cp "$from/pristine.bin" "$to/target.bin"
  cp "$from"/*.hxp "$from"/*.hex "$to/"
}

# check_pair FOLDER REFERENCES NAME [RESTORE]: in FOLDER, hxp apply of
# NAME.hxp and xxd -r of NAME.hex each turn the pristine target into
# REFERENCES/NAME.bin, and restore-RESTORE.hex (NAME) puts it back.
check_pair() {
  local folder=$1 references=$2 name=$3 restore=${4:-$3}
  cd "$folder"
  same target.bin "$references/pristine.bin" "the start of $folder"
  run_ok "hxp apply $name.hxp in $folder" "$hxp" apply "$name.hxp"
  same target.bin "$references/$name.bin" "hxp apply $name.hxp in $folder"
  [ ! -e "$name.hxp-journal" ] || die "hxp apply left its journal $folder/$name.hxp-journal"
  xxd -r "restore-$restore.hex" target.bin
  same target.bin "$references/pristine.bin" "xxd -r restore-$restore.hex in $folder"
  xxd -r "$name.hex" target.bin && sync target.bin
  same target.bin "$references/$name.bin" "xxd -r $name.hex in $folder"
  xxd -r "restore-$restore.hex" target.bin
  same target.bin "$references/pristine.bin" "xxd -r restore-$restore.hex in $folder"
  cd "$scratch"
}

# time_pair KEY FOLDER NAME [RESTORE]: hxp apply of NAME.hxp against xxd -r
# of NAME.hex and sync, each run on the pristine target (put back by xxd -r
# and flushed, so that a run flushes only what it writes). The figures are
# KEY:hxp and KEY:xxd. The target ends changed.
time_pair() {
  local key=$1 folder=$2 name=$3 restore=${4:-$3}
  cd "$folder"
  measure "$key" --prepare "xxd -r restore-$restore.hex target.bin && sync target.bin" \
    -n "$key:hxp" "$(q "$hxp") apply $name.hxp" \
    -n "$key:xxd" "xxd -r $name.hex target.bin && sync target.bin"
  cd "$scratch"
}

# ---- 2. The cost of the fingerprints and the journal --------------------------------------

say "making a $apply_mib MiB target and a script of $apply_changes changes with hxp diff"
workspace "$scratch/apply" "$apply_size" 3
changes "$scratch/apply" spread spread "$apply_changes" 4
workspace "$scratch/tiny" "$tiny_size" 5
changes "$scratch/tiny" spread spread "$tiny_changes" 6

say "checking the outcomes"
check_pair "$scratch/apply" "$scratch/apply" spread
if [ -n "$flushless" ]; then
  copy_to_tmpfs apply
  check_pair "$flushless/apply" "$scratch/apply" spread
fi

time_pair apply-disk "$scratch/apply" spread
same "$scratch/apply/target.bin" "$scratch/apply/spread.bin" "the timed runs on the disk"
if [ -n "$flushless" ]; then
  time_pair apply-tmpfs "$flushless/apply" spread
  same "$flushless/apply/target.bin" "$scratch/apply/spread.bin" "the timed runs on tmpfs"
  rm -rf "${flushless:?}/apply"
fi

say "measuring the peak memory of hxp apply"
cd "$scratch/apply"
xxd -r restore-spread.hex target.bin
rss_apply_large=$(max_rss "$hxp" apply spread.hxp)
same target.bin spread.bin "hxp apply"
cd "$scratch/tiny"
rss_apply_tiny=$(max_rss "$hxp" apply spread.hxp)
same target.bin spread.bin "hxp apply"
cd "$scratch"
rm -rf "$scratch/apply" "$scratch/tiny"

# ---- 3. and 4. A million changes in any order --------------------------------------

say "making a $order_mib MiB target and scripts of $order_changes changes with hxp diff"
order=$scratch/order
workspace "$order" "$order_size" 7
changes "$order" spread spread "$order_changes" 8
changes "$order" block block "$order_changes" 9
# The block's hex dump holds sixteen bytes a line; the same changes also one
# a line, as xxd -c1 writes them: the two paces of xxd -r that the script's
# text pass is measured against.
block_start=$((16#$(head -c 8 "$order/block.hex")))
xxd -c1 -s "$block_start" -l "$order_changes" "$order/block.bin" >"$order/block1.hex"
# The spread changes in random order: the CHANGE lines of their script
# shuffled (the comments, FILE and fingerprint lines stay on top), and the
# same lines in the same order for xxd -r, which seeks to every one.
"$inputs" shuffle "$order/spread.hxp" "$order/random.hxp" "$order/random.hex" 10
cp "$order/spread.bin" "$order/random.bin"

say "checking the outcomes"
for name in spread block random; do
  restore=$name
  [ "$name" = random ] && restore=spread
  check_pair "$order" "$order" "$name" "$restore"
done
if [ -n "$flushless" ]; then
  copy_to_tmpfs order
  for name in spread block random; do
    restore=$name
    [ "$name" = random ] && restore=spread
    check_pair "$flushless/order" "$order" "$name" "$restore"
  done
fi

for name in spread block random; do
  restore=$name
  [ "$name" = random ] && restore=spread
  if [ -n "$flushless" ]; then
    time_pair "$name-tmpfs" "$flushless/order" "$name" "$restore"
    same "$flushless/order/target.bin" "$order/$name.bin" "the timed runs on tmpfs"
    xxd -r "$flushless/order/restore-$restore.hex" "$flushless/order/target.bin"
  fi
  time_pair "$name-disk" "$order" "$name" "$restore"
  same "$order/target.bin" "$order/$name.bin" "the timed runs on the disk"
  xxd -r "$order/restore-$restore.hex" "$order/target.bin"
done
# xxd -r of the block one change a line, where the pairs above ran.
for where in tmpfs disk; do
  folder=$order
  if [ "$where" = tmpfs ]; then
    [ -n "$flushless" ] || continue
    folder=$flushless/order
    cp "$order/block1.hex" "$folder/"
  fi
  cd "$folder"
  measure "block1-$where" --prepare "xxd -r restore-block.hex target.bin && sync target.bin" \
    -n "block1-$where:xxd" "xxd -r block1.hex target.bin && sync target.bin"
  same target.bin "$order/block.bin" "xxd -r block1.hex on $where"
  xxd -r restore-block.hex target.bin
  cd "$scratch"
done
[ -z "$flushless" ] || rm -rf "${flushless:?}/order"

# hxp check reads the target alike for both scripts; only the order of the
# lines differs.
cd "$order"
same target.bin pristine.bin "putting the target back"
run_ok "hxp check random.hxp" "$hxp" check random.hxp
run_ok "hxp check spread.hxp" "$hxp" check spread.hxp
measure check --warmup 1 \
  -n "check:random" "$(q "$hxp") check random.hxp" \
  -n "check:address" "$(q "$hxp") check spread.hxp"
cd "$scratch"
rm -rf "$order"

# ---- 5. Peak memory of scripts of millions of lines ---------------------------------------

# Per script of N lines: hxp diff makes it, hxp check checks it, hxp undo
# writes its undo script, hxp apply applies it, and the undo script (applied
# by hxp apply too) puts the target back.
declare -A rss
memory=$scratch/memory
workspace "$memory" "$memory_size" 11
for n in "${memory_lines[@]}"; do
  say "peak memory of a script of $n lines"
  cd "$memory"
  "$inputs" change pristine.bin "modified.bin" - - spread "$n" $((12 + n))
  diff_script target.bin modified.bin "$n.hxp" "$scratch/rss.txt" "$n"
  rss[diff:$n]=$(tail -n 1 "$scratch/rss.txt")
  rss[check:$n]=$(max_rss "$hxp" check "$n.hxp")
  rss[undo:$n]=$(max_rss "$hxp" undo "$n.hxp" -o "undo-$n.hxp")
  same target.bin pristine.bin "hxp check and hxp undo"
  rss[apply:$n]=$(max_rss "$hxp" apply "$n.hxp")
  same target.bin modified.bin "hxp apply $n.hxp"
  rss[apply-undo:$n]=$(max_rss "$hxp" apply "undo-$n.hxp")
  same target.bin pristine.bin "hxp apply undo-$n.hxp"
  [ "$n" = "${memory_lines[-1]}" ] || rm -f "$n.hxp" modified.bin
  rm -f "undo-$n.hxp"
done

# ---- 6. hxp recover ---------------------------------------------------------------------------

# The largest script of rows 5: its apply, each run on the pristine target,
# against its recover after the apply was killed half-way through the pages
# of the target (the target is put back by the recover itself).
say "timing hxp recover of the journal of ${memory_lines[-1]} changes"
big=${memory_lines[-1]}
pages=$(((memory_size + 65535) / 65536))
export -f killed_apply die say
export hxp pause_shim scratch
measure recover-big --shell bash --prepare "cp pristine.bin target.bin && sync target.bin" \
  -n "recover-big:apply" "$(q "$hxp") apply $big.hxp"
same target.bin modified.bin "hxp apply $big.hxp"
measure recover-big-recover --shell bash --prepare "cp pristine.bin target.bin && killed_apply $big.hxp target.bin $((pages / 2 + 1))" \
  -n "recover-big:recover" "$(q "$hxp") recover $big.hxp"
same target.bin pristine.bin "hxp recover $big.hxp"
cd "$scratch"
rm -rf "$memory"

# Many small files, one byte apart each: recover after the apply was killed
# at the first write of the 1st, the middle and the last file.
say "timing hxp recover over $recover_files files"
many=$scratch/many
mkdir -p "$many/original" "$many/modified"
(cd "$many" && "$inputs" random one.bin 4096 13)
# The bytes of the file, so that each modified copy differs in one of them.
mapfile -t one < <(od -An -v -tu1 -w1 "$many/one.bin")
for ((i = 0; i < recover_files; i++)); do
  name=$(printf 'f%05d.bin' "$i")
  at=$((i % 4096))
  cp "$many/one.bin" "$many/original/$name"
  cp "$many/one.bin" "$many/modified/$name"
  printf "\\$(printf '%03o' $(((one[at] + 1) % 256)))" |
    dd of="$many/modified/$name" bs=1 seek="$at" conv=notrunc status=none
done
(cd "$many" && run_ok "hxp diff of $recover_files files" "$hxp" diff original modified -o original/many.hxp)
cp -r "$many/original" "$many/pristine"
cd "$many/original"
for at in 1 $((recover_files / 2)) "$recover_files"; do
  name=$(printf 'f%05d.bin' $((at - 1)))
  measure "recover-many-$at" --shell bash --prepare "killed_apply many.hxp $name 1" \
    -n "recover-many:$at" "$(q "$hxp") recover many.hxp"
  diff -r --exclude=many.hxp . "$many/pristine" >/dev/null || die "hxp recover did not put back the $recover_files files"
done
cd "$scratch"
rm -rf "$many"

# ---- Table ----------------------------------------------------------------------------------

fmt() { awk -v x="$1" 'BEGIN { printf "%.3f s", x }'; }
pm() { echo "$(fmt "${mean[$1]}") ± $(fmt "${stddev[$1]}"), fastest $(fmt "${fastest[$1]}"), CPU $(fmt "${cpu[$1]}")"; }
# ratio A B: of the mean wall times, and of the CPU times, which tell more
# on a busy machine (but leave out the time spent waiting for the disk).
ratio() {
  awk -v a="${mean[$1]}" -v b="${mean[$2]}" -v ca="${cpu[$1]}" -v cb="${cpu[$2]}" \
    'BEGIN { printf "%.2f (of CPU time: %.2f)", a / b, (cb > 0 ? ca / cb : 0) }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB (%d KiB)", k / 1024, k }'; }
row() { printf '%-2s  %-64s  %s\n' "$1" "$2" "$3" | sed 's/ *$//'; }
rule() { printf '%s\n' "--  ----------------------------------------------------------------  ------------------------------"; }
# Commas in counts, whatever the locale.
commas() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }

# pair_rows NUMBER KEY WHAT: the rows of one time_pair.
pair_rows() {
  local number=$1 key=$2 what=$3
  row "$number" "$what: hxp apply" "$(pm "$key:hxp")"
  row "$number" "$what: xxd -r + sync FILE" "$(pm "$key:xxd")"
  row "$number" "$what: hxp apply / xxd -r + sync (goal: at most 1)" "$(ratio "$key:hxp" "$key:xxd")"
}
no_tmpfs_row() { row "$1" "$2" "n/a: $tmpfs_note"; }

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "hxp benchmarks, $runs runs of each timed command"
echo "machine: $(nproc) cores, ${cpu_model:-unknown CPU}, $(uname -sr)"
echo "disk: the scratch directory, on $scratch_fs ($scratch): every flush reaches the disk"
[ "$scratch_fs" != tmpfs ] || echo "  (it is on tmpfs: no figure here includes a flush to a disk)"
if [ -n "$flushless" ]; then
  echo "tmpfs: $flushless, on $flushless_fs: a flush writes nothing"
  [ "$flushless_fs" = tmpfs ] || [ "$flushless_fs" = ramfs ] || echo "  (not tmpfs: its flushes may cost what a disk's do)"
else
  echo "tmpfs: $tmpfs_note"
fi
echo "scripts: made by hxp diff, with their fingerprints"
echo "times: mean ± standard deviation of the wall time, the fastest run, the mean CPU time (user + system); files in the page cache"
echo "each run of hxp apply or xxd -r starts on the pristine target, put back by xxd -r and flushed beforehand"
echo
row "#" "figure" "value"
rule
row 1 "hxp diff, $diff_mib MiB files $(commas "$diff_changes") bytes apart, into a pipe" "$(pm "hxp diff")"
row 1 "cmp -l, the same pair, into a pipe" "$(pm "cmp -l")"
row 1 "hxp diff / cmp -l, time (goal: at most 1)" "$(ratio "hxp diff" "cmp -l")"
row 1 "max RSS, hxp diff (goal: under 8 MiB)" "$(mib "$rss_diff")"
row 1 "max RSS, cmp -l" "$(mib "$rss_cmp")"
rule
row 2 "hxp apply of $(commas "$apply_changes") spread changes on a $apply_mib MiB file, fingerprinted and journalled" ""
pair_rows 2 apply-disk "disk"
if [ -n "$flushless" ]; then
  pair_rows 2 apply-tmpfs "tmpfs"
else
  no_tmpfs_row 2 "tmpfs"
fi
row 2 "max RSS, hxp apply, $(commas "$apply_changes") changes, $apply_mib MiB file" "$(mib "$rss_apply_large")"
row 2 "max RSS, hxp apply, $(commas "$tiny_changes") changes, $tiny_kib KiB file" "$(mib "$rss_apply_tiny")"
rule
row 3 "hxp apply of $(commas "$order_changes") changes on a $order_mib MiB file, in three orders" ""
for name in spread block random; do
  case $name in
    spread) what="spread" ;;
    block) what="one block" ;;
    random) what="random order" ;;
  esac
  if [ -n "$flushless" ]; then
    pair_rows 3 "$name-tmpfs" "$what, tmpfs"
  else
    no_tmpfs_row 3 "$what, tmpfs"
  fi
  pair_rows 3 "$name-disk" "$what, disk"
done
for where in tmpfs disk; do
  if [ "$where" = tmpfs ] && [ -z "$flushless" ]; then
    no_tmpfs_row 3 "one block, one change a line, tmpfs"
    continue
  fi
  row 3 "one block, $where: xxd -r, one change a line (xxd -c1)" "$(pm "block1-$where:xxd")"
  row 3 "one block, $where: hxp apply / that (goal: at most 1)" "$(ratio "block-$where:hxp" "block1-$where:xxd")"
  row 3 "one block, $where: hxp apply / xxd -r sixteen a line (goal: at most 2)" \
    "$(ratio "block-$where:hxp" "block-$where:xxd")"
done
rule
row 4 "hxp check, $(commas "$order_changes") changes in random order" "$(pm check:random)"
row 4 "hxp check, the same script in address order" "$(pm check:address)"
row 4 "hxp check, random / address order (goal: at most 1.5)" "$(ratio check:random check:address)"
rule
columns=""
for n in "${memory_lines[@]}"; do columns+="${columns:+; }$(commas "$n") lines"; done
row 5 "max RSS on a $memory_mib MiB file, scripts of:" "$columns"
for command in diff check undo apply apply-undo; do
  case $command in
    diff) what="hxp diff, making the script (goal: under 8 MiB)" ;;
    check) what="hxp check (goal: at most 100 MB, 97,656 KiB)" ;;
    undo) what="hxp undo -o FILE (goal: at most 100 MB, 97,656 KiB)" ;;
    apply) what="hxp apply (goal: at most 100 MB, 97,656 KiB)" ;;
    apply-undo) what="hxp apply of the undo script" ;;
  esac
  values=""
  for n in "${memory_lines[@]}"; do values+="${values:+; }$(mib "${rss[$command:$n]}")"; done
  row 5 "$what" "$values"
done
rule
row 6 "hxp apply of the $(commas "$big") changes of rows 5, on the disk" "$(pm recover-big:apply)"
row 6 "hxp recover after that apply was killed half-way through its writes" "$(pm recover-big:recover)"
row 6 "hxp recover / hxp apply (goal: under 1)" "$(ratio recover-big:recover recover-big:apply)"
for at in 1 $((recover_files / 2)) "$recover_files"; do
  row 6 "hxp recover, apply over $(commas "$recover_files") files killed at file $(commas "$at")" "$(pm "recover-many:$at")"
done
