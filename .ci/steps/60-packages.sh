# Release packages: the manual page renders without warnings; the Linux
# .tar.gz and .deb are built, lintian finds no error or warning in the .deb,
# its program is hardened, and the .deb is unpacked into a scratch root and
# used from there; `cmake --install` puts everything in place; the Windows
# .zip is built and listed when the cross toolchain file is there.
set -euo pipefail
source .ci/lib.sh
# CPack's .deb needs dpkg-shlibdeps (dpkg-dev) and file; readelf comes with
# binutils.
need_packages dpkg-dev file binutils lintian man-db groff-base gzip

export LC_ALL=C.UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "packages: $*" >&2
  exit 1
}

# The program waits for a key on its terminal after the usage screen and a
# script run; without a controlling terminal it does not.
run_detached() { setsid -w "$@" </dev/null; }

# The manual pages, as man and groff read them (-k: the pages are UTF-8).
for page in doc/*.1; do
  man --warnings -l "$page" 2>>"$scratch/warnings" >/dev/null
  groff -k -ww -man -Tutf8 "$page" 2>>"$scratch/warnings" >/dev/null
done
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "a manual page has warnings"; }

cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-pkg
rm -f build-pkg/*.deb build-pkg/*.tar.gz
cpack --config build-pkg/CPackConfig.cmake

# The .deb: its control fields, then its files unpacked into a scratch root.
deb=build-pkg/hexpoke_1.04_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
dpkg-deb --field "$deb" Package Version Section Maintainer Depends
[[ $(dpkg-deb --field "$deb" Depends) == *libc6* ]] || fail "the .deb depends on no libc6"

# NEWS is the package's changelog: its latest entry is this version.
news_version=$(dpkg-parsechangelog -l NEWS -S Version)
[ "$news_version" = "$(dpkg-deb --field "$deb" Version)" ] || fail "NEWS starts with version $news_version, not the package's"

# lintian: no error and no warning. Its informational tags are shown too; the
# ones about hardening and unneeded sections fail the step as well.
lintian --display-info --fail-on error,warning "$deb" >"$scratch/lintian" 2>"$scratch/lintian-errors" \
  || { cat "$scratch/lintian" "$scratch/lintian-errors"; fail "lintian found errors or warnings"; }
cat "$scratch/lintian"
! grep -E 'hardening-|binary-has-unneeded-section' "$scratch/lintian" || fail "lintian finds the program not hardened"

root="$scratch/root"
dpkg -x "$deb" "$root"

# Every program: position-independent, relocations read-only and bound at
# start-up, a stack protector, checked C library calls, no .comment section.
for program in "$root"/usr/bin/*; do
  name=${program##*/}
  headers=$(readelf -hlW "$program")
  dynamic=$(readelf -dW "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  sections=$(readelf -SW "$program")
  grep -q 'Type: *DYN' <<<"$headers" || fail "$name is not position-independent"
  grep -q GNU_RELRO <<<"$headers" || fail "$name has no read-only relocations"
  grep -q BIND_NOW <<<"$dynamic" || fail "$name is not bound at start-up"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  grep -q ' __[a-z0-9_]*_chk@' <<<"$symbols" || fail "$name calls no checked C library function"
  ! grep -q ' \.comment ' <<<"$sections" || fail "$name has a .comment section"
done

# The licence as a machine-readable Debian copyright file, and the changelog.
doc="$root/usr/share/doc/hexpoke"
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
  || fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
cmp -s <(zcat "$doc/changelog.gz") NEWS || fail "changelog.gz is not NEWS"

# The installed program, its manual page and an example.
usage=$(run_detached "$root/usr/bin/hexpoke" | iconv -f SHIFT_JIS -t UTF-8)
[ "$(head -n 1 <<<"$usage")" = "HEXPOKE Version.1.04" ] || fail "the installed program shows no usage screen: $usage"
grep -q '何かキーを押してください' <<<"$usage" || fail "the usage screen has no prompt"
page="$root/usr/share/man/man1/hexpoke.1.gz"
gzip -t "$page" || fail "the manual page is not gzip'd"
[ ! -e "$root/usr/share/man/man1/hexpoke.1" ] || fail "an uncompressed manual page is installed"
[[ $(man -l "$page") == *"change single bytes of existing files"* ]] || fail "the installed manual page does not render"
cp -r "$root/usr/share/doc/hexpoke/examples/simple" "$scratch/simple"
(cd "$scratch/simple" && run_detached "$root/usr/bin/hexpoke" patch.hxp >/dev/null)
[ "$(cat "$scratch/simple/greeting.txt")" = "Hello, World!" ] || fail "the installed example did not patch its file"

# The companion: it runs, its manual page renders, and it checks the example
# that hexpoke has just applied as no longer fitting (status 1).
[[ $("$root/usr/bin/hxp" --version) == "hxp 1.04 "* ]] || fail "the installed hxp does not run"
[[ $(man -l "$root/usr/share/man/man1/hxp.1.gz") == *"make, check, apply and undo"* ]] \
  || fail "the installed manual page of hxp does not render"
status=0
(cd "$scratch/simple" && "$root/usr/bin/hxp" check patch.hxp 2>/dev/null) || status=$?
[ "$status" = 1 ] || fail "the installed hxp check says $status of an applied script, not 1"

# The .tar.gz holds the same tree below one top directory.
tar tzf build-pkg/hexpoke-1.04-Linux-*.tar.gz >"$scratch/tgz"
for file in bin/hexpoke bin/hxp share/man/man1/hexpoke.1.gz share/man/man1/hxp.1.gz share/doc/hexpoke/copyright \
    share/doc/hexpoke/changelog.gz share/doc/hexpoke/examples/README.md; do
  grep -q "^hexpoke-1.04-Linux-[^/]*/$file\$" "$scratch/tgz" || fail "the .tar.gz has no $file"
done

# cmake --install into a prefix.
cmake --install build-pkg --prefix "$scratch/prefix" >/dev/null
for file in bin/hexpoke bin/hxp share/man/man1/hexpoke.1.gz share/man/man1/hxp.1.gz share/doc/hexpoke/README.md \
    share/doc/hexpoke/copyright share/doc/hexpoke/changelog.gz; do
  [ -f "$scratch/prefix/$file" ] || fail "cmake --install put no $file"
done

# The Windows .zip: hexpoke.exe, hxp.exe, README.txt, LICENSE.txt and the examples
# side by side.
if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  need_packages g++-mingw-w64-x86-64
  cmake -S . -B build-pkg-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-pkg-win
  rm -f build-pkg-win/*.zip
  cpack --config build-pkg-win/CPackConfig.cmake -G ZIP
  cmake -E tar tf build-pkg-win/hexpoke-1.04-win64.zip >"$scratch/zip"
  for file in hexpoke.exe hxp.exe README.txt LICENSE.txt examples/README.md examples/simple/patch.hxp; do
    grep -q "^hexpoke-1.04-win64/$file\$" "$scratch/zip" || fail "the .zip has no $file"
  done
else
  echo "packages: no cmake/mingw-w64-x86_64.cmake, so no Windows .zip"
fi
echo "packages: all checks passed"
