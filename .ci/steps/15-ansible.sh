# The Ansible module hxp_patch (contrib/ansible) against this machine, with
# Debian's ansible-core: its playbook applies, applies again, runs in check
# mode, meets a wrong version, and recovers an apply killed half-way. It runs
# the hxp of the g++ build of 10-compilers.sh (built here when that is not
# there) and its pause library, which holds the apply that it kills.
set -euo pipefail
source .ci/lib.sh
need_packages ansible-core cmake ninja-build g++ libgtest-dev libgmock-dev libxxhash-dev zlib1g-dev python3

dir=build-ci-gcc
[ -f "$dir/build.ninja" ] || CXX=g++ cmake -S . -B "$dir" -G Ninja -DHEXPOKE_WERROR=ON >/dev/null
cmake --build "$dir" --target hxp hexpoke_pause_shim

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/original/data" "$work/modified/data"
printf 'original a.bin' > "$work/original/a.bin"
printf 'original b.bin' > "$work/original/data/b.bin"
printf 'modified a.bin' > "$work/modified/a.bin"
printf 'modified b.bin' > "$work/modified/data/b.bin"
"$dir/hxp" diff "$work/original" "$work/modified" -o "$work/fix.hxp.gz"
for tree in apply fresh killed other; do cp -r "$work/original" "$work/$tree"; done
printf 'another  b.bin' > "$work/other/data/b.bin"

ANSIBLE_NOCOLOR=1 ANSIBLE_LOCAL_TEMP="$work/.ansible" ANSIBLE_HOME="$work/.ansible-home" \
  ansible-playbook -i localhost, contrib/ansible/test-hxp-patch.yml \
  -e "hxp=$PWD/$dir/hxp pause_shim=$PWD/$dir/libhexpoke_pause_shim.so work=$work" \
  -e ansible_python_interpreter=/usr/bin/python3
