# Release packages: the manual page renders without warnings; the Linux
# .tar.gz and .deb are built, the .deb is unpacked into a scratch root and
# used from there; `cmake --install` puts everything in place; the Windows
# .zip is built and listed when the cross toolchain file is there.
set -euo pipefail
source .ci/lib.sh
need_packages dpkg-dev man-db groff-base gzip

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

# The manual page, as man and groff read it (-k: the page is UTF-8).
man --warnings -l doc/hexpoke.1 2>"$scratch/warnings" >/dev/null
groff -k -ww -man -Tutf8 doc/hexpoke.1 2>>"$scratch/warnings" >/dev/null
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "the manual page has warnings"; }

cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-pkg
rm -f build-pkg/*.deb build-pkg/*.tar.gz
cpack --config build-pkg/CPackConfig.cmake

# The .deb: its control fields, then its files unpacked into a scratch root.
deb=build-pkg/hexpoke_1.04_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
dpkg-deb --field "$deb" Package Version Section Maintainer Depends
[[ $(dpkg-deb --field "$deb" Depends) == *libc6* ]] || fail "the .deb depends on no libc6"
root="$scratch/root"
dpkg -x "$deb" "$root"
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

# The .tar.gz holds the same tree below one top directory.
tar tzf build-pkg/hexpoke-1.04-Linux-*.tar.gz >"$scratch/tgz"
for file in bin/hexpoke share/man/man1/hexpoke.1.gz share/doc/hexpoke/examples/README.md; do
  grep -q "^hexpoke-1.04-Linux-[^/]*/$file\$" "$scratch/tgz" || fail "the .tar.gz has no $file"
done

# cmake --install into a prefix.
cmake --install build-pkg --prefix "$scratch/prefix" >/dev/null
for file in bin/hexpoke share/man/man1/hexpoke.1.gz share/doc/hexpoke/README.md; do
  [ -f "$scratch/prefix/$file" ] || fail "cmake --install put no $file"
done

# The Windows .zip: hexpoke.exe, README.txt and the examples side by side.
if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  need_packages g++-mingw-w64-x86-64
  cmake -S . -B build-pkg-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-pkg-win
  rm -f build-pkg-win/*.zip
  cpack --config build-pkg-win/CPackConfig.cmake -G ZIP
  cmake -E tar tf build-pkg-win/hexpoke-1.04-win64.zip >"$scratch/zip"
  for file in hexpoke.exe README.txt examples/README.md examples/simple/patch.hxp; do
    grep -q "^hexpoke-1.04-win64/$file\$" "$scratch/zip" || fail "the .zip has no $file"
  done
else
  echo "packages: no cmake/mingw-w64-x86_64.cmake, so no Windows .zip"
fi
echo "packages: all checks passed"
