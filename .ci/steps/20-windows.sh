# The Windows program: cross-built with MinGW-w64, warnings as errors, then
# the end-to-end tests (a Linux program) run it under Wine.
set -euo pipefail
source .ci/lib.sh
# wine64 is the loader; wine holds the wine and wineserver commands; groff
# renders the manual pages of the .zip; libz-mingw-w64-dev is zlib for the
# cross build, linked into hxp.exe.
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev libxxhash-dev zlib1g-dev python3 mingw-w64 \
  libz-mingw-w64-dev wine64 wine locales groff-base

cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DHEXPOKE_WERROR=ON >/dev/null
cmake --build build-win

# Statically linked: it imports only system DLLs, none of the MinGW runtime
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll).
for program in hexpoke hxp; do
  imports=$(x86_64-w64-mingw32-objdump -p "build-win/$program.exe" | sed -n 's/^\s*DLL Name: //p')
  echo "$program.exe imports:" $imports
  if grep -qi '^lib' <<<"$imports"; then
    echo "$program.exe needs MinGW runtime DLLs" >&2
    exit 1
  fi
done

# The end-to-end tests against both programs under Wine, as HACKING.md tells
# a contributor to run them: the same script.
bash tests/wine.sh build-win build
