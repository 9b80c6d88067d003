# The commands at the top of the README, in order, as a new user runs them on
# a clean clone: the packages of its apt-get line, the demo, the test command.
# They run in build-ci-readme/, a copy of every file that git tracks, as the
# files stand now (no build directory, nothing left over from earlier runs).
# The commands are read from the README itself (readme_command in lib.sh), so
# what runs here is what the README shows.
set -euo pipefail
source .ci/lib.sh

fail() {
  echo "readme: $*" >&2
  exit 1
}

packages=$(readme_packages)
need_packages $packages
demo=$(readme_command demo)
tests=$(readme_command tests)

copy=build-ci-readme
rm -rf "$copy" && mkdir -p "$copy"
git ls-files -z | tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$copy"
cd "$copy"

# The demo, detached from any terminal and with no standard input, so that
# the key wait at the end of its script run ends at once.
echo "--- demo: $demo"
setsid -w bash -c "$demo" </dev/null >demo.out 2>demo.err || { cat demo.out demo.err; fail "the demo failed"; }
iconv -f SHIFT_JIS -t UTF-8 demo.out
iconv -f SHIFT_JIS -t UTF-8 demo.out | grep -q '書き換えが正常に終了しました' || fail "the demo reported no success"
[ "$(tail -n 1 demo.out)" = "Hello, World!" ] || fail "the demo did not show the changed greeting"
[ "$(cat examples/simple/greeting.txt)" = "hello, world" ] || fail "the demo changed examples/"

# The test command, after the demo: it builds and runs every test.
echo "--- tests: $tests"
bash -c "$tests" 2>&1 | tee tests.out
grep -Eq '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' tests.out || fail "the test command ran no tests"
echo "readme: the README's commands work in order on a clean copy"
