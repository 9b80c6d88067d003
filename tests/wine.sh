#!/usr/bin/env bash
# Runs the end-to-end tests against the Windows programs under Wine:
#
#   tests/wine.sh [WINDOWS_BUILD [NATIVE_BUILD]] [-- GTEST_ARGUMENTS...]
#
# WINDOWS_BUILD (default build-win) holds hexpoke.exe and hxp.exe from the
# cross build; the tests are built in NATIVE_BUILD (default build, configured
# there if it is not yet). The CI step .ci/steps/20-windows.sh runs this same
# script, so a run by hand sets Wine up as CI does:
#
# - A Wine prefix of its own, WINDOWS_BUILD/wineprefix, made before the tests
#   so that no run reports its creation.
# - A Wine server that stays up for the whole run, with Wine's own services
#   started by a first program of their own. The first Windows program that
#   a new server runs also starts those services, which then share its
#   terminal: a console test that is that first program sees the key it types
#   echoed, and fails (WindowsConsoleUnderWine.*).
# - A Japanese locale of its own (the system needs none installed), so that
#   the tests of Shift_JIS names run the programs with code page 932, as on a
#   Japanese Windows; without it they are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

windows_build=build-win
native_build=build
[ $# -gt 0 ] && [ "$1" != -- ] && { windows_build=$1; shift; }
[ $# -gt 0 ] && [ "$1" != -- ] && { native_build=$1; shift; }
[ $# -gt 0 ] && [ "$1" = -- ] && shift

for program in hexpoke hxp; do
  [ -f "$windows_build/$program.exe" ] || { echo "wine.sh: no $windows_build/$program.exe: cross-build it first" >&2; exit 2; }
done

[ -f "$native_build/CMakeCache.txt" ] || cmake -S . -B "$native_build" >/dev/null
cmake --build "$native_build" --target e2e_tests

mkdir -p "$windows_build/locale"
[ -d "$windows_build/locale/ja_JP.UTF-8" ] || localedef -i ja_JP -f UTF-8 "$windows_build/locale/ja_JP.UTF-8"
export LOCPATH="$PWD/$windows_build/locale"

export WINEDEBUG=-all
export WINEPREFIX="$PWD/$windows_build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
wine wineboot --init </dev/null >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

HEXPOKE_RUNNER=wine HEXPOKE_PROGRAM="$PWD/$windows_build/hexpoke.exe" HXP_PROGRAM="$PWD/$windows_build/hxp.exe" \
  HEXPOKE_LINE_BREAK=crlf "$native_build/e2e_tests" "$@"
