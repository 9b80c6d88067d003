# Every test again, with everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer: the unit tests, and the end-to-end tests that
# then run the sanitized program. A finding ends the process that made it,
# with its report on standard error, and fails the test.
set -euo pipefail
source .ci/lib.sh
dir=build-ci-sanitize
cmake -S . -B "$dir" -G Ninja -DHEXPOKE_SANITIZE=ON -DHEXPOKE_WERROR=ON >/dev/null
cmake --build "$dir"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$dir" --output-on-failure
grep -h '^power cuts' "$dir/Testing/Temporary/LastTest.log" || true

# The figures of the memory and interruption tests, for the record: from the
# plain build of the README's test command and from the sanitized one.
for build in build "$dir"; do
  [ -x "$build/e2e_tests" ] || continue
  echo "--- $build"
  "$build/e2e_tests" --gtest_filter='LargeFile.MemoryDoesNotGrowWithTheFile:InterruptedRun.*' | grep -v '^\[' || true
done
