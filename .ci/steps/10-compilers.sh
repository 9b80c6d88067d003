# Both compilers, warnings as errors, every test.
set -euo pipefail
source .ci/lib.sh
for compiler in g++ clang++; do
  dir="build-ci-${compiler%++}"
  CXX=$compiler cmake -S . -B "$dir" -G Ninja -DHEXPOKE_WERROR=ON >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure
  # How many power-cut states were tried: ctest shows no output of a test
  # that passes, but keeps it in its log.
  grep -h '^power cuts' "$dir/Testing/Temporary/LastTest.log" || true
done
