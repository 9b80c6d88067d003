# Both compilers, warnings as errors, every test.
set -euo pipefail
source .ci/lib.sh
for compiler in g++ clang++; do
  dir="build-ci-${compiler%++}"
  CXX=$compiler cmake -S . -B "$dir" -G Ninja -DHEXPOKE_WERROR=ON >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure
done
