# Release packages: the manual page renders without warnings; the Linux
# .tar.gz and .deb are built, lintian finds no error or warning in the .deb,
# its program is hardened, and the .deb is unpacked into a scratch root and
# used from there; `cmake --install` puts everything in place; the Windows
# .zip is built with the README's commands when the cross toolchain file is
# there, and its texts, manual pages and examples are checked.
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

# The Windows .zip, built with the README's commands on a copy of every file
# that git tracks (as 00-readme.sh runs the commands at its top), then
# unpacked and read as on Windows, where there is no man and Notepad before
# Windows 10 sees no line breaks but CR LF.
if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  need_packages g++-mingw-w64-x86-64 libz-mingw-w64-dev
  zip_command=$(readme_command windows-zip)
  copy=build-ci-zip
  rm -rf "$copy" && mkdir -p "$copy"
  git ls-files -z | tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$copy"
  echo "--- windows-zip: $zip_command"
  (cd "$copy" && bash -c "$zip_command") >"$scratch/zip-build" 2>&1 \
    || { tail -n 40 "$scratch/zip-build"; fail "the README's Windows build failed"; }
  zip="$PWD/$copy/build-win/hexpoke-1.04-win64.zip"
  [ -f "$zip" ] || fail "the README's Windows build made no $zip"
  mkdir "$scratch/zip"
  (cd "$scratch/zip" && cmake -E tar xf "$zip")
  top="$scratch/zip/hexpoke-1.04-win64"
  (cd "$top" && find . -type f | sort)

  for file in hexpoke.exe hxp.exe README.txt LICENSE.txt NEWS.txt hexpoke.txt hxp.txt examples/README.md; do
    [ -f "$top/$file" ] || fail "the .zip has no $file"
  done

  # Every text for reading ends every line in CR LF: no line without CR,
  # none empty, and the last one ends too.
  lines_end_in_crlf() {
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 0d0a ] && ! grep -q -e $'[^\r]$' -e '^$' "$1"
  }
  texts=(README.txt LICENSE.txt NEWS.txt hexpoke.txt hxp.txt examples/README.md)
  while IFS= read -r script; do texts+=("$script"); done < <(cd "$top" && find examples -name '*.hxp')
  for text in "${texts[@]}"; do
    lines_end_in_crlf "$top/$text" || fail "$text in the .zip has lines that do not end in CR LF"
  done

  # The texts say what the repository's files say, and the files that the
  # examples patch are byte for byte the repository's.
  # The README of the .zip is the one written for Windows users, and a link
  # of the examples' README to ../README.md goes to README.txt.
  as_in_repository() { sed $'1s/^\xEF\xBB\xBF//; s/\r$//' "$1"; }
  with_zip_links() { sed -E 's/\(\.\.\/README\.md(#[^)]*)?\)/(..\/README.txt)/g' "$1"; }
  cmp -s <(as_in_repository "$top/README.txt") doc/windows-readme.txt \
    || fail "README.txt in the .zip is not doc/windows-readme.txt"
  cmp -s <(as_in_repository "$top/LICENSE.txt") LICENSE || fail "LICENSE.txt in the .zip is not LICENSE"
  cmp -s <(as_in_repository "$top/NEWS.txt") doc/windows-news.txt \
    || fail "NEWS.txt in the .zip is not doc/windows-news.txt"
  windows_news_version=$(grep -m 1 -oE '^[0-9]+\.[0-9]+ ' doc/windows-news.txt | tr -d ' ')
  [ "$windows_news_version" = "$news_version" ] \
    || fail "doc/windows-news.txt starts with version $windows_news_version, not the package's $news_version"
  while IFS= read -r file; do
    case $file in
      *.hxp) cmp -s <(as_in_repository "$top/$file") "$file" ;;
      */README.md) cmp -s <(as_in_repository "$top/$file") <(with_zip_links "$file") ;;
      *) cmp -s "$top/$file" "$file" ;;
    esac || fail "$file in the .zip is not the repository's"
  done < <(git ls-files examples)

  # Every link of a text leads to a file of the .zip, and every file of the
  # package that a text names is there: a Windows user has nothing else.
  for text in "${texts[@]}"; do
    folder=$(dirname "$top/$text")
    while IFS= read -r link; do
      case $link in http:* | https:* | mailto:* | '#'*) continue ;; esac
      [ -e "$folder/${link%%#*}" ] || fail "$text in the .zip links $link, which the .zip does not hold"
    done < <(grep -oE '\]\([^)]+\)' "$top/$text" | sed -E 's/^\]\((.*)\)$/\1/')
    while IFS= read -r named; do
      named=${named//\\//}
      [ -e "$top/$named" ] || [ -e "$folder/$named" ] || fail "$text in the .zip names $named, which the .zip does not hold"
    done < <(grep -oE '\b((README|LICENSE|NEWS|hexpoke|hxp)\.(txt|exe)|examples([\\/][A-Za-z0-9_.-]+)+)' "$top/$text" | sort -u)
  done
  ! grep -q -e 'README\.md#' -e 'hxp(1)' "$top/README.txt" "$top/examples/README.md" \
    || fail "a text of the .zip points to the Linux README or manual"
  # The texts of the .zip name what it holds, not the Linux package's files;
  # the examples' README may tell the Linux way, but after the Windows one.
  ! grep -n -e '/usr/share' -e '\.deb\b' -e RELRO "$top/README.txt" "$top/NEWS.txt" "$top/hexpoke.txt" "$top/hxp.txt" \
    || fail "a text of the .zip names the Linux package"
  windows_steps=$(grep -n -m 1 '^## On Windows' "$top/examples/README.md" | cut -d: -f1)
  linux_steps=$(grep -n -m 1 -e 'mktemp' -e '/usr/share' -e 'cp -r' "$top/examples/README.md" | cut -d: -f1)
  [ -n "$windows_steps" ] && { [ -z "$linux_steps" ] || [ "$windows_steps" -lt "$linux_steps" ]; } \
    || fail "examples/README.md in the .zip does not give the Windows steps first"

  # The manual pages, rendered as plain text: their names, hexpoke's messages,
  # no escape, overstrike or hyphen from the rendering.
  grep -q '^ *hexpoke - change single bytes of existing files in place' "$top/hexpoke.txt" \
    || fail "hexpoke.txt in the .zip is not the rendered manual page"
  grep -q '^ *hxp - make, check, apply and undo hexpoke patch scripts' "$top/hxp.txt" \
    || fail "hxp.txt in the .zip is not the rendered manual page"
  grep -q '書き換えが正常に終了しました' "$top/hexpoke.txt" || fail "hexpoke.txt in the .zip has no messages"
  grep -q 'On Windows, where this text comes from the package' "$top/hexpoke.txt" \
    || fail "hexpoke.txt in the .zip does not tell the Windows facts first"
  ! grep -q -e $'[\b\e]' -e '‐' "$top/hexpoke.txt" "$top/hxp.txt" \
    || fail "a manual page in the .zip holds escapes, overstrikes or hyphens"
else
  echo "packages: no cmake/mingw-w64-x86_64.cmake, so no Windows .zip"
fi
echo "packages: all checks passed"
