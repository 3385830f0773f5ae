#!/usr/bin/env bash
# Builds the Debian package of the checked-out commit twice, as the README says to build it,
# and checks that the two packages are the same bytes. The builds differ in all a build must
# not depend on: the folder (its name and depth), the time (minutes apart), the umask, the time
# zone and the locale. Each is a fresh clone built from nothing, without a compiler cache,
# which would hand the second build the first one's objects. When the packages differ, it says
# which of their members do.
#   tests/packaging/check_reproducible.sh                       build twice and compare
#   tests/packaging/check_reproducible.sh FIRST.deb SECOND.deb  compare two packages
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build FOLDER UMASK TZ LOCALE: a clone of the commit in FOLDER, its package in FOLDER/package.
build() {
    local dir=$work/$1
    git clone --quiet --single-branch --no-checkout "$source" "$dir/src"
    git -C "$dir/src" checkout --quiet --detach "$commit"
    # What the build says goes to a log of its own, shown when a step fails.
    if ! (
        umask "$2"
        export TZ=$3 LC_ALL=$4 CCACHE_DISABLE=1
        unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER SOURCE_DATE_EPOCH
        cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DGV_BUILD_TESTS=OFF
        cmake --build "$dir/build" -j"$(nproc)"
        cd "$dir/build" && cpack -G DEB -B "$dir/package"
    ) >"$dir/build.log" 2>&1; then
        echo "The build in $1 (umask $2, TZ=$3, LC_ALL=$4) failed; the end of what it said:" >&2
        tail -n 40 "$dir/build.log" >&2
        return 1
    fi
}

# unpack DEB DIR: the ar members in DIR, their archives unpacked beside them, and a listing of
# each archive's members with their modes, owners, sizes and times, in archive order.
unpack() {
    mkdir -p "$2"
    (cd "$2" && ar x "$1" && ar tv "$1" >ar.list)
    for archive in "$2"/control.tar.* "$2"/data.tar.*; do
        mkdir "$archive.d"
        tar -xf "$archive" -C "$archive.d"
        tar -tvf "$archive" --full-time >"$archive.list"
    done
}

# compare FIRST SECOND: whether the two packages are the same bytes, with their members in
# sorted order; when not, which members differ and how.
compare() {
    # Sorted, so that the order never rests on how a file system lists a folder.
    local data
    data=$(dpkg-deb --fsys-tarfile "$1" | tar -t)
    if [ "$data" != "$(LC_ALL=C sort <<<"$data")" ]; then
        echo "The package's members are not in sorted order:" >&2
        diff <(echo "$data") <(LC_ALL=C sort <<<"$data") >&2 || true
        return 1
    fi
    if cmp "$1" "$2"; then
        echo "The two packages are the same bytes."
        return 0
    fi
    echo "The two packages differ. Members whose contents differ, then the listings of the archives:" >&2
    rm -rf "$work/a" "$work/b"
    unpack "$1" "$work/a"
    unpack "$2" "$work/b"
    diff -r --brief -x '*.list' -x '*.tar.*[^d]' "$work/a" "$work/b" | sed "s|$work/[ab]/||g" >&2 ||
        true
    for list in "$work"/a/*.list; do
        list=$(basename "$list")
        diff -u --label "first/$list" --label "second/$list" "$work/a/$list" "$work/b/$list" >&2 ||
            true
    done
    return 1
}

if [ $# -eq 2 ]; then
    compare "$(realpath "$1")" "$(realpath "$2")"
    exit
fi
[ $# -eq 0 ] || { echo "usage: $0 [FIRST.deb SECOND.deb]" >&2; exit 2; }

commit=$(git -C "$source" rev-parse HEAD)
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
    echo "Uncommitted changes are not part of this check: it builds $commit."
fi
started=$(date +%s)
build first 022 UTC0 C
build second-build/in-a-deeper-folder 002 XYZ-13:45 C.UTF-8
echo "Two builds of $commit in $(($(date +%s) - started)) s"
# One cpack run makes the programs' package and the Cockpit page's: each the same bytes.
status=0
for first in "$work"/first/package/*.deb; do
    second=$work/second-build/in-a-deeper-folder/package/$(basename "$first")
    echo "$(basename "$first"):"
    compare "$first" "$second" || status=1
done
[ "$(ls "$work"/first/package/*.deb | wc -l)" -eq 2 ] || { echo "cpack made other than two packages" >&2; status=1; }
exit "$status"
