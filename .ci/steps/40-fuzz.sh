# The libFuzzer targets of fuzz/, each for a bounded time from the seed corpus
# in the repository (copied: the repository's corpus stays as it is). A
# broken rule or a sanitizer finding stops the step with the input that did
# it, saved in the build directory.
set -euo pipefail
source .ci/lib.sh
need_packages clang libclang-rt-14-dev
dir=build-ci-fuzz
seconds=${HEXPOKE_FUZZ_SECONDS:-20}
CXX=clang++ cmake -S . -B "$dir" -G Ninja -DHEXPOKE_FUZZ=ON -DBUILD_TESTING=OFF -DHEXPOKE_WERROR=ON >/dev/null
cmake --build "$dir"
for target in hex line script run; do
  corpus="$dir/corpus-$target"
  rm -rf "$corpus" && mkdir -p "$corpus"
  log="$dir/fuzz-$target.log"
  # The run that ships against the reference goes through real files, three
  # folders an input: far fewer inputs a second, so it gets more of them.
  time_for=$seconds
  [ "$target" = run ] && time_for=$((seconds * 3))
  if ! "$dir/fuzz_$target" -max_total_time="$time_for" -print_final_stats=1 -dict=fuzz/hexpoke.dict \
      -artifact_prefix="$dir/crash-$target-" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target found a fault; the input is in $dir/crash-$target-*"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "fuzz_$target: $runs executions in $time_for s, $coverage, corpus $(ls "$corpus" | wc -l) inputs"
done
