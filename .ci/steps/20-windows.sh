# The Windows program: cross-built with MinGW-w64, warnings as errors, then
# the end-to-end tests (a Linux program) run it under Wine.
set -euo pipefail
source .ci/lib.sh
# wine64 is the loader; wine holds the wine and wineserver commands.
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev libxxhash-dev python3 mingw-w64 wine64 wine locales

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

# The native end-to-end tests, from the README's build or a fresh one.
cmake -S . -B build >/dev/null
cmake --build build --target e2e_tests

# A Japanese locale of its own (the system needs none installed): the tests of
# Shift_JIS names run Wine in it, so that the program gets code page 932 as
# on a Japanese Windows. In a Hindi one, which has no ANSI code page, Wine
# gives the program code page 65001 (UTF-8).
mkdir -p build-win/locale
[ -d build-win/locale/ja_JP.UTF-8 ] || localedef -i ja_JP -f UTF-8 build-win/locale/ja_JP.UTF-8
[ -d build-win/locale/hi_IN.UTF-8 ] || localedef -i hi_IN -f UTF-8 build-win/locale/hi_IN.UTF-8
export LOCPATH="$PWD/build-win/locale"

export WINEDEBUG=-all
export WINEPREFIX="$PWD/build-win/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
# The prefix is made before the tests, so that no run reports its creation.
# Then a server is started that stays up between the runs, and a first
# program starts Wine's own services away from the tests: none of them may
# hold a run's output open.
wine wineboot --init </dev/null >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

HEXPOKE_RUNNER=wine HEXPOKE_PROGRAM="$PWD/build-win/hexpoke.exe" HXP_PROGRAM="$PWD/build-win/hxp.exe" \
  HEXPOKE_LINE_BREAK=crlf build/e2e_tests
