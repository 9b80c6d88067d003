#!/usr/bin/env bash
# HEXPOKE benchmarks: what a patch script costs per line, against xxd -r and
# dd, and against hxp apply of the same script (the two share one core), and
# how much memory a run takes. Builds the program (Release) when
# needed, makes every input in a scratch directory outside the repository,
# checks that each tool made the same change, and prints one table.
#
#   bench/run.sh                      the full run (several minutes)
#   BENCH_LINES=1000 BENCH_FILE_MIB=1 BENCH_RUNS=2 bench/run.sh    a quick one
#
# Settings (environment):
#   BENCH_LINES        lines of the generated scripts (100000)
#   BENCH_FILE_MIB     size of the target file in MiB, a power of two (64)
#   BENCH_RUNS         timed runs of each script benchmark (5)
#   BENCH_DIRECT_LOOP  direct changes in one timed run (200)
#   BENCH_COUNT_LINES  N of the N and 2N line scripts that system calls and
#                      allocations are counted on (1000)
#   BENCH_FOLDER_FILES the files of the folder script (36), each
#   BENCH_FOLDER_KIB   this large in KiB (1024), a byte in 200 changed
#   BENCH_PROGRAM      a built hexpoke to measure instead of building one
#   BENCH_HXP          a built hxp to compare with (built beside hexpoke)
#   BENCH_BUILD_DIR    where to build it (build-bench in the repository)
#   TMPDIR             where the scratch directory goes (/tmp)
#
# Needs bash, awk, cmake and a C++ compiler, hyperfine, strace, xxd, dd,
# setsid and /usr/bin/time (Debian: hyperfine strace xxd time); valgrind for
# the allocation counts is optional.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lines=${BENCH_LINES:-100000}
file_mib=${BENCH_FILE_MIB:-64}
runs=${BENCH_RUNS:-5}
direct_loop=${BENCH_DIRECT_LOOP:-200}
count_lines=${BENCH_COUNT_LINES:-1000}
folder_files=${BENCH_FOLDER_FILES:-36}
folder_kib=${BENCH_FOLDER_KIB:-1024}

say() { echo "bench: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# ---- Tools and program -------------------------------------------------------

missing=()
for tool in hyperfine strace xxd dd setsid awk cmp truncate python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=(/usr/bin/time)
((${#missing[@]} == 0)) || die "missing: ${missing[*]} (Debian: apt-get install hyperfine strace xxd time)"

((file_mib > 0 && (file_mib & (file_mib - 1)) == 0)) || die "BENCH_FILE_MIB must be a power of two"
size=$((file_mib << 20))
((lines >= 2 && lines <= size)) || die "BENCH_LINES must lie between 2 and the file size in bytes"
((count_lines > lines / 2)) && count_lines=$((lines / 2))
((count_lines >= 1)) || count_lines=1

if [ -n "${BENCH_PROGRAM:-}" ]; then
  program=$BENCH_PROGRAM
  hxp=${BENCH_HXP:-$(dirname "$program")/hxp}
else
  build_dir=${BENCH_BUILD_DIR:-$repo/build-bench}
  say "building $build_dir (Release)"
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build_dir" --target hexpoke hxp >/dev/null
  program=$build_dir/hexpoke
  hxp=${BENCH_HXP:-$build_dir/hxp}
fi
[ -x "$program" ] || die "no program at $program"
[ -x "$hxp" ] || die "no hxp at $hxp"
program=$(realpath "$program")
hxp=$(realpath "$hxp")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hexpoke-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
case "$scratch/" in "$repo"/*) die "the scratch directory must lie outside the repository" ;; esac
cd "$scratch"

# A script run ends with a key wait, which ends at once without a controlling
# terminal: every script run goes through setsid, so that nothing blocks.
script_run() { setsid -w "$program" "$@"; }

# ---- Inputs ----------------------------------------------------------------

say "making a $file_mib MiB target and scripts of $lines lines in $scratch"
# The target repeats a block of random bytes whose length is prime, so the old
# value at any address is known without reading the target.
block_size=65521
head -c "$block_size" /dev/urandom >block.bin
cp block.bin pristine.bin
while (($(stat -c %s pristine.bin) < size)); do
  cat pristine.bin pristine.bin >double.bin
  mv double.bin pristine.bin
done
truncate -s "$size" pristine.bin
cp pristine.bin target.bin

# Addresses i * odd mod 2^k are all different and scattered over the file.
# changes.hxp changes every byte from its old value to its complement;
# failing.hxp names the complement as the old value, so every line fails the
# comparison after every probe has run; patch.hex holds the same changes as
# changes.hxp in the form xxd -r reads (sorted: xxd cannot seek backwards).
xxd -p -c1 block.bin |
  awk -v n="$lines" -v size="$size" -v block="$block_size" \
    -v dir="$scratch" '
    BEGIN { for (i = 0; i < 256; i++) value[sprintf("%02x", i)] = i }
    { byte[NR - 1] = value[$1] }
    END {
      step = 2654435761 % size
      print "FILE = target.bin" > (dir "/changes.hxp")
      print "FILE = target.bin" > (dir "/failing.hxp")
      for (i = 0; i < n; i++) {
        a = (i * step) % size
        old = byte[a % block]
        printf "CHANGE %X %02X %02X\n", a, old, 255 - old > (dir "/changes.hxp")
        printf "CHANGE %X %02X %02X\n", a, 255 - old, old > (dir "/failing.hxp")
        printf "%08x: %02x\n", a, 255 - old > (dir "/unsorted.hex")
      }
    }'
LC_ALL=C sort unsorted.hex >patch.hex

# The first N and 2N changes, whole, and with a last line that fails, so that
# only the validate pass runs over them; N and 2N failing lines.
for n in "$count_lines" $((2 * count_lines)); do
  head -n $((n + 1)) changes.hxp >"changes-$n.hxp"
  { cat "changes-$n.hxp"; echo "NOT-A-COMMAND"; } >"validate-$n.hxp"
  head -n $((n + 1)) failing.hxp >"failing-$n.hxp"
done
{ cat changes.hxp; echo "NOT-A-COMMAND"; } >validate.hxp

# A folder of files, each with a byte in 200 changed, and the script hxp diff
# makes of it (with a fingerprint line for every file).
mkdir -p folder/original folder/modified
python3 - "$folder_files" "$folder_kib" <<'PY'
import os, random, sys
files, kib = int(sys.argv[1]), int(sys.argv[2])
random.seed(36)
for i in range(files):
    original = bytearray(os.urandom(kib * 1024))
    modified = bytearray(original)
    for at in range(random.randrange(200), len(modified), 200):
        modified[at] ^= 0xFF
    open(f"folder/original/f{i:02}.bin", "wb").write(original)
    open(f"folder/modified/f{i:02}.bin", "wb").write(modified)
PY
"$hxp" diff folder/original folder/modified -o folder.hxp 2>/dev/null || die "hxp diff failed on the folder"
folder_lines=$(wc -l <folder.hxp)
# fresh_folder: the folder script beside a copy of the original files.
fresh_folder() {
  rm -rf work && mkdir work && cp folder/original/* folder.hxp work/
}

# ---- Checks: every tool makes the same change --------------------------------

red=$'\e[31m'
restore() { cp pristine.bin target.bin; }

say "checking the outcomes"
script_run "$scratch/changes.hxp" >out.txt
[ "$(grep -cF "$red" out.txt || true)" = 0 ] || die "the change script reported errors"
cp target.bin by-hexpoke.bin
restore
xxd -r patch.hex target.bin
cmp -s target.bin by-hexpoke.bin || die "xxd -r and HEXPOKE made different files"
restore
script_run "$scratch/failing.hxp" >out.txt
[ "$(grep -cF "$red" out.txt)" = "$lines" ] || die "the failing script did not report every line"
cmp -s target.bin pristine.bin || die "the failing script changed the target"
"$hxp" apply -q changes.hxp 2>/dev/null || die "hxp apply failed on the change script"
cmp -s target.bin by-hexpoke.bin || die "hxp apply and HEXPOKE made different files"
restore
fresh_folder
(cd work && setsid -w "$program" folder.hxp >out.txt)
grep -qF "$red" work/out.txt && die "the folder script reported errors"
rm work/out.txt work/folder.hxp
diff -r work folder/modified >/dev/null || die "HEXPOKE did not make the modified folder"

direct_address=$(((size / 3) | 1))
direct_hex=$(printf '%X' "$direct_address")
"$program" target.bin "$direct_hex" 5A >/dev/null
cp target.bin by-hexpoke.bin
restore
printf '\132' | dd of=target.bin bs=1 seek="$direct_address" conv=notrunc status=none
cmp -s target.bin by-hexpoke.bin || die "dd and HEXPOKE made different direct changes"
restore

# ---- Timings -------------------------------------------------------------------

# timed NAME [hyperfine options] COMMAND: the mean wall time, its standard
# deviation, the fastest run and the mean CPU time (user and system), in
# seconds. The CPU time tells more than the wall time on a busy machine.
declare -A mean stddev fastest cpu
timed() {
  local name=$1 user system
  shift
  say "timing $name"
  if ! hyperfine --style basic --export-csv "time-$name.csv" -n "$name" "$@" >>hyperfine.log 2>&1; then
    tail -n 20 hyperfine.log >&2
    die "hyperfine failed on $name"
  fi
  IFS=, read -r _ "mean[$name]" "stddev[$name]" _ user system "fastest[$name]" _ < <(tail -n 1 "time-$name.csv")
  cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
}

q() { printf '%q' "$1"; }
prog=$(q "$program")
timed script --runs "$runs" --prepare "cp pristine.bin target.bin" \
  "setsid -w $prog $(q "$scratch/changes.hxp")"
timed validate --runs "$runs" --prepare "cp pristine.bin target.bin" \
  "setsid -w $prog $(q "$scratch/validate.hxp")"
timed xxd --runs "$runs" --prepare "cp pristine.bin target.bin" "xxd -r patch.hex target.bin"
timed failing --runs "$runs" "setsid -w $prog $(q "$scratch/failing.hxp")"

# hexpoke and hxp apply of the same scripts, side by side; and hexpoke without
# its journal (a file of another program stands at its name, which a run
# leaves alone and goes without), for what the journal costs.
hxp_q=$(q "$hxp")
timed script-hxp --runs "$runs" --prepare "cp pristine.bin target.bin" "$hxp_q apply -q changes.hxp"
timed script-unjournalled --runs "$runs" --prepare "cp pristine.bin target.bin; echo other >changes.hxp-journal" \
  "setsid -w $prog $(q "$scratch/changes.hxp")"
rm -f changes.hxp-journal
timed folder --runs "$runs" --prepare "rm -rf work && mkdir work && cp folder/original/* folder.hxp work/" \
  "cd work && setsid -w $prog folder.hxp"
timed folder-hxp --runs "$runs" --prepare "rm -rf work && mkdir work && cp folder/original/* folder.hxp work/" \
  "cd work && $hxp_q apply -q folder.hxp"
timed folder-unjournalled --runs "$runs" \
  --prepare "rm -rf work && mkdir work && cp folder/original/* folder.hxp work/ && echo other >work/folder.hxp-journal" \
  "cd work && setsid -w $prog folder.hxp"
rm -rf work
restore

# A direct change lasts about a millisecond, less than the start of a shell:
# both ways run $direct_loop times in a loop of one shell, as a batch script
# would run them, and the figure is the time of one round.
for way in hexpoke dd; do
  {
    echo "for ((i = 0; i < $direct_loop; i++)); do"
    if [ "$way" = hexpoke ]; then
      echo "  $prog target.bin $direct_hex 5A >/dev/null"
    else
      echo "  printf '\\132' | dd of=target.bin bs=1 seek=$direct_address conv=notrunc status=none"
    fi
    echo "done"
  } >"direct-$way.sh"
  timed "direct-$way" --shell=none --warmup 1 --runs "$runs" "bash direct-$way.sh"
  for table in mean stddev fastest cpu; do
    declare -n value="$table"
    value["direct-$way"]=$(awk -v t="${value["direct-$way"]}" -v n="$direct_loop" 'BEGIN { print t / n }')
    unset -n value
  done
done
cmp -s target.bin by-hexpoke.bin || die "the timed direct changes made a different file"
restore

# ---- System calls ----------------------------------------------------------------

# syscalls NAME SCRIPT [strace options]: the calls of one script run, by name.
declare -A calls
syscalls() {
  local name=$1 script=$2
  shift 2
  restore
  setsid -w strace -f -c -o "strace-$name.txt" "$@" "$program" "$scratch/$script" >/dev/null
  local syscall count
  while read -r syscall count; do
    calls[$name:$syscall]=$count
  done < <(awk '$NF != "total" && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "strace-$name.txt")
}

# per_line A B N: the calls per line of B - A, over N lines: the total, "|",
# and the calls by name.
per_line() {
  local a=$1 b=$2 n=$3 key syscall total=0 parts=""
  local -A each=()
  for key in "${!calls[@]}"; do
    case "$key" in "$a":* | "$b":*) each[${key#*:}]=1 ;; esac
  done
  for syscall in $(printf '%s\n' "${!each[@]}" | sort); do
    local diff=$((${calls[$b:$syscall]:-0} - ${calls[$a:$syscall]:-0}))
    ((diff == 0)) && continue
    total=$((total + diff))
    parts+=" $syscall $(awk -v d="$diff" -v n="$n" 'BEGIN { printf "%.2f", d / n }')"
  done
  awk -v d="$total" -v n="$n" 'BEGIN { printf "%.2f", d / n }'
  echo "|$parts"
}

say "counting system calls on $count_lines and $((2 * count_lines)) lines"
n1=$count_lines
n2=$((2 * count_lines))
for n in "$n1" "$n2"; do
  syscalls "validate-$n" "validate-$n.hxp"
  syscalls "both-$n" "changes-$n.hxp"
  syscalls "failing-$n" "failing-$n.hxp"
done
restore
IFS='|' read -r validate_calls validate_parts < <(per_line "validate-$n1" "validate-$n2" "$n1")
both_calls=$(per_line "both-$n1" "both-$n2" "$n1" | cut -d'|' -f1)
apply_calls=$(awk -v b="$both_calls" -v v="$validate_calls" 'BEGIN { printf "%.2f", b - v }')
# The apply pass alone, by name: both passes minus the validate pass.
apply_parts=$(
  for key in "${!calls[@]}"; do
    case "$key" in both-"$n1":*) echo "${key#*:}" ;; esac
  done | sort | while read -r syscall; do
    d=$(((${calls[both-$n2:$syscall]:-0} - ${calls[both-$n1:$syscall]:-0}) -
      (${calls[validate-$n2:$syscall]:-0} - ${calls[validate-$n1:$syscall]:-0})))
    ((d == 0)) || printf ' %s %s' "$syscall" "$(awk -v d="$d" -v n="$n1" 'BEGIN { printf "%.2f", d / n }')"
  done
)
writes_per_message=$(awk -v a="${calls[failing-$n1:write]:-0}" -v b="${calls[failing-$n2:write]:-0}" \
  -v n="$n1" 'BEGIN { printf "%.2f", (b - a) / n }')

# The calls of one whole run of each program, per line of its script.
# whole_calls SCRIPT FOLDER COMMAND...: the total number of calls.
whole_calls() {
  local folder=$1
  shift
  (cd "$folder" && setsid -w strace -f -c -o "$scratch/strace-whole.txt" "$@" >/dev/null 2>&1)
  awk '$NF == "total" { print $4 }' strace-whole.txt
}
per() { awk -v c="$1" -v n="$2" 'BEGIN { printf "%.3f", c / n }'; }
restore
calls_script=$(per "$(whole_calls . "$program" changes.hxp)" "$lines")
restore
calls_script_hxp=$(per "$(whole_calls . "$hxp" apply -q changes.hxp)" "$lines")
restore
fresh_folder
calls_folder=$(per "$(whole_calls work "$program" folder.hxp)" "$folder_lines")
fresh_folder
calls_folder_hxp=$(per "$(whole_calls work "$hxp" apply -q folder.hxp)" "$folder_lines")
rm -rf work


# ---- Allocations -----------------------------------------------------------------

# Heap allocations (malloc and operator new alike) per line, when valgrind is
# there: the difference between runs of N and 2N lines.
allocations() {
  local script=$1
  restore
  setsid -w valgrind --log-file=valgrind.log "$program" "$scratch/$script" >/dev/null
  awk '/total heap usage/ { gsub(",", "", $5); print $5 }' valgrind.log
}
alloc_both="n/a (valgrind missing)"
alloc_failing=$alloc_both
if command -v valgrind >/dev/null; then
  say "counting allocations"
  alloc_both=$(awk -v a="$(allocations "changes-$n1.hxp")" -v b="$(allocations "changes-$n2.hxp")" \
    -v n="$n1" 'BEGIN { printf "%.2f", (b - a) / n }')
  alloc_failing=$(awk -v a="$(allocations "failing-$n1.hxp")" -v b="$(allocations "failing-$n2.hxp")" \
    -v n="$n1" 'BEGIN { printf "%.2f", (b - a) / n }')
  restore
fi

# ---- Peak memory ---------------------------------------------------------------

say "measuring peak memory"
# max_rss COMMAND...: the peak resident set of one run, in KiB.
max_rss() {
  setsid -w /usr/bin/time -f %M -o rss.txt "$@" >/dev/null
  tail -n 1 rss.txt
}
rss_script=$(max_rss "$program" "$scratch/changes.hxp")
restore
rss_small=$(max_rss "$program" "$scratch/changes-$n1.hxp")
restore
rss_direct=$(max_rss "$program" target.bin "$direct_hex" 5A)
restore
truncate -s 6G big.bin
rss_big=$(max_rss "$program" big.bin FFFFFFFF 5A)
[ "$(xxd -s 0xFFFFFFFF -l 1 -p big.bin)" = 5a ] || die "the change at FFFFFFFF did not land"
big_used=$(du -k big.bin | cut -f1)
rm -f big.bin

# ---- Table -------------------------------------------------------------------------

fmt() { awk -v x="$1" -v u="$2" 'BEGIN { if (u == "ms") printf "%.2f ms", x * 1000; else printf "%.3f s", x }'; }
rate() { awk -v n="$lines" -v t="$1" 'BEGIN { printf "%.0f lines/s", n / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# pm NAME UNIT: mean ± standard deviation, the fastest run, the CPU time.
pm() {
  echo "$(fmt "${mean[$1]}" "$2") ± $(fmt "${stddev[$1]}" "$2")," \
    "fastest $(fmt "${fastest[$1]}" "$2"), CPU $(fmt "${cpu[$1]}" "$2")"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB (%d KiB)", k / 1024, k }'; }
apply_time=$(awk -v a="${mean[script]}" -v b="${mean[validate]}" 'BEGIN { print a - b }')

row() { printf '%-2s  %-58s  %s\n' "$1" "$2" "$3"; }
rule() { printf '%s\n' "--  ----------------------------------------------------------  ------------------------------"; }

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "HEXPOKE benchmarks: $lines lines, $file_mib MiB target, $runs runs of each script"
echo "machine: $(nproc) cores, ${cpu_model:-unknown CPU}, $(uname -sr), scratch on $(stat -f -c %T "$scratch")"
echo "program: $program"
echo "times: mean ± standard deviation of the wall time, the fastest run, the mean CPU time (user + system)"
echo "output to /dev/null; target in the page cache; a direct change is timed in a loop of $direct_loop in one shell"
echo
row "#" "figure" "value"
rule
row 1 "$lines CHANGE lines, validated and applied" "$(pm script s)   $(rate "${mean[script]}")"
row 1 "  the validate pass alone (script + one failing last line)" "$(pm validate s)   $(rate "${mean[validate]}")"
row 1 "  the apply pass (the difference)" "$(fmt "$apply_time" s)   $(rate "$apply_time")"
row 1 "xxd -r, the same $lines changes" "$(pm xxd s)   $(rate "${mean[xxd]}")"
row 1 "HEXPOKE / xxd, time" "$(ratio "${mean[script]}" "${mean[xxd]}")"
rule
row 2 "system calls per CHANGE line, validate pass" "$validate_calls:$validate_parts"
row 2 "system calls per CHANGE line, apply pass" "$apply_calls:$apply_parts"
row 2 "write calls per reported message (at most 1)" "$writes_per_message"
row 2 "heap allocations per CHANGE line, both passes" "$alloc_both"
row 2 "heap allocations per failing line, report included" "$alloc_failing"
rule
row 3 "one direct change (mode 3), whole process" "$(pm direct-hexpoke ms)"
row 3 "printf | dd conv=notrunc, the same change" "$(pm direct-dd ms)"
row 3 "HEXPOKE / dd, time" "$(ratio "${mean[direct-hexpoke]}" "${mean[direct-dd]}")"
rule
row 4 "max RSS, run 1 ($lines lines)" "$(mib "$rss_script")"
row 4 "max RSS, a script of $n1 lines" "$(mib "$rss_small")"
row 4 "max RSS, run 3 (direct change, $file_mib MiB file)" "$(mib "$rss_direct")"
row 4 "max RSS, direct change at FFFFFFFF in a sparse 6 GiB file" "$(mib "$rss_big") (file used $big_used KiB on disk)"
rule
row 5 "$lines lines failing validation, every report printed" "$(pm failing s)   $(rate "${mean[failing]}")"
rule
row 6 "HEXPOKE, the $lines CHANGE lines of run 1" "$(pm script s)   $calls_script calls/line"
row 6 "hxp apply, the same script" "$(pm script-hxp s)   $calls_script_hxp calls/line"
row 6 "HEXPOKE / hxp apply, time (goal at most 1.5)" "$(ratio "${mean[script]}" "${mean[script-hxp]}")"
row 6 "HEXPOKE without its journal, the same script" "$(pm script-unjournalled s)"
row 6 "  what the journal costs HEXPOKE" "$(fmt "$(awk -v a="${mean[script]}" -v b="${mean[script-unjournalled]}" 'BEGIN { print a - b }')" ms)"
row 6 "HEXPOKE, hxp diff's script of $folder_files files ($folder_lines lines)" "$(pm folder s)   $calls_folder calls/line"
row 6 "hxp apply, the same script" "$(pm folder-hxp s)   $calls_folder_hxp calls/line"
row 6 "HEXPOKE / hxp apply, time (goal at most 1.5)" "$(ratio "${mean[folder]}" "${mean[folder-hxp]}")"
row 6 "HEXPOKE without its journal, the same script" "$(pm folder-unjournalled s)"
row 6 "  what the journal costs HEXPOKE" "$(fmt "$(awk -v a="${mean[folder]}" -v b="${mean[folder-unjournalled]}" 'BEGIN { print a - b }')" ms)"
