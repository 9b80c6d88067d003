#!/usr/bin/env bash
# hxp benchmarks, each side by side with the usual tool in one hyperfine run:
#   1. hxp diff on two large files with scattered differences, against cmp -l,
#      and the peak memory of hxp diff;
#   2. hxp apply (validate, rehearse, apply) of a script of CHANGE lines made
#      by hxp diff, against xxd -r applying the same changes blindly, with
#      hxp check and hexpoke on the same script beside them.
# Builds the programs (Release) when needed, makes every input in a scratch
# directory outside the repository, checks that every tool made the same
# change, and prints one table.
#
#   bench/hxp.sh                      the full run (1 GiB files; a few minutes)
#   BENCH_DIFF_MIB=16 BENCH_DIFF_CHANGES=1000 BENCH_FILE_MIB=1 BENCH_LINES=1000 bench/hxp.sh
#
# Settings (environment):
#   BENCH_DIFF_MIB      size of the two files of hxp diff, in MiB (1024)
#   BENCH_DIFF_CHANGES  bytes that differ between them (100000)
#   BENCH_FILE_MIB      size of the target of hxp apply, in MiB (64)
#   BENCH_LINES         CHANGE lines of its script (100000)
#   BENCH_RUNS          timed runs of each command (5)
#   BENCH_BUILD_DIR     where to build (build-bench in the repository)
#   TMPDIR              where the scratch directory goes (/tmp)
#
# Needs bash, awk, cmake and a C++ compiler, hyperfine, xxd, cmp, setsid and
# /usr/bin/time (Debian: hyperfine xxd time).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
diff_mib=${BENCH_DIFF_MIB:-1024}
diff_changes=${BENCH_DIFF_CHANGES:-100000}
file_mib=${BENCH_FILE_MIB:-64}
lines=${BENCH_LINES:-100000}
runs=${BENCH_RUNS:-5}

say() { echo "bench: $*" >&2; }
die() {
  say "$*"
  exit 1
}

missing=()
for tool in hyperfine xxd cmp setsid awk; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=(/usr/bin/time)
((${#missing[@]} == 0)) || die "missing: ${missing[*]} (Debian: apt-get install hyperfine xxd time)"
((diff_changes <= diff_mib << 20 && lines <= file_mib << 20)) || die "more changes than bytes"

build_dir=${BENCH_BUILD_DIR:-$repo/build-bench}
say "building $build_dir (Release)"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target hxp hexpoke >/dev/null
hxp=$(realpath "$build_dir/hxp")
hexpoke=$(realpath "$build_dir/hexpoke")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hxp-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
case "$scratch/" in "$repo"/*) die "the scratch directory must lie outside the repository" ;; esac
cd "$scratch"

# Every file repeats one random block of a prime length, so the byte at any
# address is known without reading the file.
block_size=65521
head -c "$block_size" /dev/urandom >block.bin
random_file() {
  local name=$1 bytes=$2
  cp block.bin "$name"
  while (($(stat -c %s "$name") < bytes)); do
    cat "$name" "$name" >"$name.2"
    mv "$name.2" "$name"
  done
  truncate -s "$bytes" "$name"
}

# changes SIZE COUNT SEED: COUNT changes scattered over a file of SIZE bytes
# made by random_file, as xxd -r reads them ("address: new byte"), sorted.
# Addresses i * step mod SIZE are all different for an odd step and a SIZE
# that is a power of two; each new byte differs from the old one.
changes() {
  xxd -p -c 1 block.bin | awk -v size="$1" -v n="$2" -v seed="$3" -v block="$block_size" '
    BEGIN { for (i = 0; i < 256; i++) value[sprintf("%02x", i)] = i }
    { byte[NR - 1] = value[$1] }
    END {
      srand(seed)
      step = 2654435761 % size
      if (step % 2 == 0) step++
      for (i = 0; i < n; i++) {
        a = (i * step) % size
        old = byte[a % block]
        new = (old + 1 + int(rand() * 255)) % 256
        printf "%08x: %02x\n", a, new
      }
    }' | LC_ALL=C sort
}

say "making two files of $diff_mib MiB with $diff_changes bytes apart"
diff_size=$((diff_mib << 20))
random_file original.bin "$diff_size"
cp original.bin modified.bin
changes "$diff_size" "$diff_changes" 1 >diff.hex
xxd -r diff.hex modified.bin
"$hxp" diff original.bin modified.bin >diff-out.hxp
[ "$(grep -c '^CHANGE' diff-out.hxp)" = "$diff_changes" ] || die "hxp diff did not find every difference"
[ "$(cmp -l original.bin modified.bin | wc -l)" = "$diff_changes" ] || die "cmp -l did not find every difference"

say "making a $file_mib MiB target and a script of $lines CHANGE lines with hxp diff"
size=$((file_mib << 20))
random_file pristine.bin "$size"
changes "$size" "$lines" 2 >patch.hex
cp pristine.bin wanted.bin
xxd -r patch.hex wanted.bin
cp pristine.bin target.bin
"$hxp" diff target.bin wanted.bin -o changes.hxp
[ "$(grep -c '^CHANGE' changes.hxp)" = "$lines" ] || die "the script does not hold every change"

say "checking the outcomes"
"$hxp" apply changes.hxp || die "hxp apply failed"
cmp -s target.bin wanted.bin || die "hxp apply did not make the wanted file"
cp pristine.bin target.bin
setsid -w "$hexpoke" changes.hxp </dev/null >/dev/null
cmp -s target.bin wanted.bin || die "hexpoke did not make the wanted file"
cp pristine.bin target.bin
xxd -r patch.hex target.bin
cmp -s target.bin wanted.bin || die "xxd -r did not make the wanted file"
cp pristine.bin target.bin

q() { printf '%q' "$1"; }

# Every hyperfine run: mean, standard deviation, fastest run and CPU time of
# each command, from its CSV.
declare -A mean stddev fastest cpu
measure() {
  local csv=$1 name rest user system
  shift
  say "timing: $*"
  if ! hyperfine --style basic --runs "$runs" --export-csv "$csv" "$@" >>hyperfine.log 2>&1; then
    tail -n 20 hyperfine.log >&2
    die "hyperfine failed"
  fi
  while IFS=, read -r name m s _ user system f _; do
    [ "$name" = command ] && continue
    mean[$name]=$m stddev[$name]=$s fastest[$name]=$f
    cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  done <"$csv"
}

# cmp -l exits 1 when the files differ, which is what it is given. Both write
# what they find into a pipe: cmp stops at the first difference when its
# output is /dev/null.
measure diff.csv --warmup 1 -i --output=pipe \
  -n "hxp diff" "$(q "$hxp") diff original.bin modified.bin" \
  -n "cmp -l" "cmp -l original.bin modified.bin"
measure apply.csv --prepare "cp pristine.bin target.bin" \
  -n "hxp apply" "$(q "$hxp") apply changes.hxp" \
  -n "xxd -r" "xxd -r patch.hex target.bin" \
  -n "hxp check" "$(q "$hxp") check changes.hxp" \
  -n "hexpoke" "setsid -w $(q "$hexpoke") changes.hxp"
cmp -s target.bin wanted.bin || die "the timed runs did not make the wanted file"

say "measuring peak memory"
max_rss() {
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1 || true
  tail -n 1 rss.txt
}
rss_diff=$(max_rss "$hxp" diff original.bin modified.bin -o diff-rss.hxp)
rss_cmp=$(max_rss sh -c 'cmp -l original.bin modified.bin | cat >/dev/null')
cp pristine.bin target.bin
rss_apply=$(max_rss "$hxp" apply changes.hxp)

fmt() { awk -v x="$1" 'BEGIN { printf "%.3f s", x }'; }
pm() { echo "$(fmt "${mean[$1]}") ± $(fmt "${stddev[$1]}"), fastest $(fmt "${fastest[$1]}"), CPU $(fmt "${cpu[$1]}")"; }
ratio() { awk -v a="${mean[$1]}" -v b="${mean[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB (%d KiB)", k / 1024, k }'; }
row() { printf '%-2s  %-52s  %s\n' "$1" "$2" "$3"; }
rule() { printf '%s\n' "--  ----------------------------------------------------  ------------------------------"; }

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "hxp benchmarks: diff of two $diff_mib MiB files $diff_changes bytes apart; apply of $lines CHANGE lines to a $file_mib MiB file; $runs runs each"
echo "machine: $(nproc) cores, ${cpu_model:-unknown CPU}, $(uname -sr), scratch on $(stat -f -c %T "$scratch")"
echo "times: mean ± standard deviation of the wall time, the fastest run, the mean CPU time (user + system); files in the page cache"
echo
row "#" "figure" "value"
rule
row 1 "hxp diff, script into a pipe" "$(pm "hxp diff")"
row 1 "cmp -l, the same pair, into a pipe" "$(pm "cmp -l")"
row 1 "hxp diff / cmp -l, time (goal: at most 1)" "$(ratio "hxp diff" "cmp -l")"
row 1 "max RSS, hxp diff (goal: under 8 MiB)" "$(mib "$rss_diff")"
row 1 "max RSS, cmp -l" "$(mib "$rss_cmp")"
rule
row 2 "hxp apply: validate, rehearse, apply" "$(pm "hxp apply")"
row 2 "xxd -r, the same changes, nothing checked" "$(pm "xxd -r")"
row 2 "hxp apply / xxd -r, time (goal: at most 1)" "$(ratio "hxp apply" "xxd -r")"
row 2 "hxp check: validate, rehearse" "$(pm "hxp check")"
row 2 "hexpoke, the same script" "$(pm "hexpoke")"
row 2 "hexpoke / hxp apply, time" "$(ratio "hexpoke" "hxp apply")"
row 2 "max RSS, hxp apply" "$(mib "$rss_apply")"
