# The benchmark script in a tiny mode, so that it keeps working: it builds,
# generates its inputs, checks that every tool made the same change and prints
# its table, for hexpoke and for hxp. The figures of a run this small mean
# nothing.
set -euo pipefail
source .ci/lib.sh
need_packages hyperfine strace xxd time valgrind libxxhash-dev zlib1g-dev
BENCH_LINES=1000 BENCH_FILE_MIB=1 BENCH_RUNS=2 BENCH_DIRECT_LOOP=5 BENCH_COUNT_LINES=200 \
  BENCH_BUILD_DIR=build-ci-bench bash bench/run.sh
BENCH_DIFF_MIB=4 BENCH_DIFF_CHANGES=1000 BENCH_APPLY_MIB=1 BENCH_APPLY_CHANGES=1000 BENCH_TINY_KIB=64 \
  BENCH_ORDER_MIB=1 BENCH_ORDER_CHANGES=10000 BENCH_MEMORY_MIB=1 BENCH_MEMORY_LINES="20000 100000" BENCH_RECOVER_FILES=50 BENCH_RUNS=2 \
  BENCH_BUILD_DIR=build-ci-bench bash bench/hxp.sh
