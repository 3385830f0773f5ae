#!/usr/bin/env bash
# Runs the test command, scripts/test.sh, on the other Debian release than this machine's: on
# Debian 12 in a fresh Debian 13 root, on Debian 13 in a fresh Debian 12 root. The root is made
# with debootstrap from Debian's packages and holds a clean clone of this checkout's commit
# (changes not committed are not in it). Everything in the root runs in a mount and process
# namespace of its own: /proc, /sys and /dev are its own, nothing is mounted on this machine,
# and every process started there ends with it. The root is no sandbox: what runs there runs as
# root with every capability, on this machine's network.
#
#   scripts/test-other-release.sh           # make the root, install its packages, run the tests
#   scripts/test-other-release.sh prepare   # only make the root and install its packages
#   scripts/test-other-release.sh test      # only run the tests, in the root that prepare made
#
# The root is build-other-release/<release>/root; each prepare makes it anew. One run at a time
# uses it: a second one waits for the first (build-other-release/<release>.lock). Needs root
# (runs itself through sudo otherwise).
#
# Debian's packages come from the mirror that this machine's APT sources name for its own
# release (the one-line sources.list form and deb822 .sources files alike), and the security
# updates from the one they name for its security updates: a machine with a mirror of its own,
# or a caching proxy, keeps using it. GV_DEBIAN_MIRROR and GV_DEBIAN_SECURITY_MIRROR name others.
# The packages fetched, and what clang-tidy found nothing in, are kept for the next run in
# GV_OTHER_RELEASE_CACHE (/var/cache/gorvath-client/other-release unless set), and the root's
# builds use the compiler cache of the test command, GV_CCACHE_DIR (~/.cache/ccache unless set),
# mounted in the root.
set -euo pipefail
cd "$(dirname "$0")/.."

step=${1:-all}
case "$step" in
all | prepare | test) ;;
*)
    echo "usage: $0 [prepare|test]" >&2
    exit 2
    ;;
esac
# The user's own compiler cache, also through sudo.
export GV_CCACHE_DIR=${GV_CCACHE_DIR:-~/.cache/ccache}
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=GV_DEBIAN_MIRROR,GV_DEBIAN_SECURITY_MIRROR,GV_OTHER_RELEASE_CACHE,GV_CCACHE_DIR,CCACHE_STATSLOG \
        "$(pwd)/scripts/test-other-release.sh" "$@"
fi

this=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$this" in
bookworm) other=trixie ;;
trixie) other=bookworm ;;
*)
    echo "test-other-release: made for Debian 12 (bookworm) and 13 (trixie), not for" \
        "$(. /etc/os-release && echo "${PRETTY_NAME:-this system}")" >&2
    exit 1
    ;;
esac
# The root's mounts are kept from this machine by making every mount private in the root's
# namespace, which needs / to be a mount point: it is not inside a chroot, where they could
# reach the outer system instead.
if ! mountpoint -q /; then
    echo "test-other-release: / is not a mount point here (a chroot?), so the root's mounts could" \
        "not be kept private; run it on the machine itself or in a container" >&2
    exit 1
fi
if [ "$step" != test ]; then
    # debootstrap and the release keys, when this part runs on its own on a fresh machine.
    scripts/install-deps.sh --all
fi

# shellcheck source=SCRIPTDIR/apt-mirrors.sh
source scripts/apt-mirrors.sh
mirror=${GV_DEBIAN_MIRROR:-$(mirror_of "$this")}
security=${GV_DEBIAN_SECURITY_MIRROR:-$(mirror_of "$this-security")}
if [ -z "$mirror" ]; then
    echo "test-other-release: this machine's APT sources name no mirror of Debian $this" \
        "over http or https; name one with GV_DEBIAN_MIRROR" >&2
    exit 1
fi
base=build-other-release/$other
root=$(pwd)/$base/root
# Where the clone lives inside the root.
checkout=/root/gorvath-client
# What outlives the root: the packages fetched for it, and the compiler cache.
packages=${GV_OTHER_RELEASE_CACHE:-/var/cache/gorvath-client/other-release}/$other
mkdir -p "$packages/debootstrap" "$packages/apt" "$packages/lint" "$GV_CCACHE_DIR"
ccache_dir=$(realpath "$GV_CCACHE_DIR")
packages=$(realpath "$packages")

# shellcheck source=SCRIPTDIR/run-lock.sh
source scripts/run-lock.sh
mkdir -p build-other-release
take_run_lock "build-other-release/$other.lock"

# Run through sudo, root leaves in the user's compiler cache files that are the user's again.
give_back_cache() {
    if [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" -ne 0 ] &&
        [ "$(stat -c %u "$ccache_dir")" = "$SUDO_UID" ]; then
        chown -R --from=0:0 "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$ccache_dir"
    fi
}
trap give_back_cache EXIT

elapsed() {
    local seconds=$(($(date +%s) - $1))
    printf '%dm%02ds' $((seconds / 60)) $((seconds % 60))
}

# Runs a command in the root, in a mount and process namespace of its own: the namespace's
# first process mounts /proc, /sys, a small /dev and /run in the root only, and stays to reap
# what the command leaves behind; when it ends, or when this script is killed (--kill-child),
# the kernel ends every process left in the namespace and its mounts go with it.
in_root() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --pid --fork --kill-child --propagation private -- bash -c '
        set -eu
        root=$1 ccache_dir=$2 packages=$3 lint=$4
        shift 4
        # The root becomes a mount of its own, and below the root of the namespace
        # (pivot_root): inside a mere chroot, no user or PID namespace could be made, so the
        # web engine'"'"'s sandbox and the run script'"'"'s tied processes could not work there.
        mount --bind "$root" "$root"
        mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
        mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
        mount -t tmpfs -o nosuid,mode=755 dev "$root/dev"
        for node in null zero full random urandom tty; do
            touch "$root/dev/$node"
            mount --bind "/dev/$node" "$root/dev/$node"
        done
        mkdir "$root/dev/pts" "$root/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=620,nosuid,noexec devpts "$root/dev/pts"
        ln -s pts/ptmx "$root/dev/ptmx"
        mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
        ln -s /proc/self/fd "$root/dev/fd"
        ln -s /proc/self/fd/0 "$root/dev/stdin"
        ln -s /proc/self/fd/1 "$root/dev/stdout"
        ln -s /proc/self/fd/2 "$root/dev/stderr"
        mount -t tmpfs -o nosuid,nodev,mode=755 run "$root/run"
        mkdir -m 1777 "$root/run/lock"
        # What outlives the root: the packages that apt fetches, the compiler cache, and what
        # clang-tidy found nothing in (scripts/lint.sh).
        mount --bind "$packages" "$root/var/cache/apt/archives"
        mkdir -p "$root/root/.cache/ccache" "$root/root/.cache/gorvath-client/lint"
        mount --bind "$ccache_dir" "$root/root/.cache/ccache"
        mount --bind "$lint" "$root/root/.cache/gorvath-client/lint"
        # This machine'"'"'s own file system is stacked over the root, then taken away.
        cd "$root"
        pivot_root . .
        umount -l .
        cd /
        # Not exec: this shell stays the namespace'"'"'s first process and reaps orphans.
        status=0
        /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            GV_CCACHE_DIR=/root/.cache/ccache ${CI:+CI="$CI"} "$@" || status=$?
        exit "$status"
    ' in-root "$root" "$ccache_dir" "$packages/apt" "$packages/lint" "$@" 9>&-
}

prepare() {
    # No other run uses the root (take_run_lock), and its mounts were made in namespaces that
    # ended with their run.
    rm -rf "$base"
    mkdir -p "$base"
    local commit started
    commit=$(git rev-parse HEAD)
    echo "== Debian $other root for commit $commit (in $base), from $mirror" \
        "and ${security:-no security mirror}"
    if [ -z "$security" ]; then
        echo "   (this machine's APT sources name no mirror of Debian $this's security updates:" \
            "the root goes without them; GV_DEBIAN_SECURITY_MIRROR names one)"
    fi
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "   (changes not committed are not part of it)"
    fi

    started=$(date +%s)
    if ! debootstrap --variant=minbase --cache-dir="$packages/debootstrap" \
        "$other" "$root" "$mirror" >"$base/debootstrap.log" 2>&1; then
        tail -n 30 "$base/debootstrap.log" >&2
        echo "test-other-release: debootstrap of Debian $other failed (log: $base/debootstrap.log)" >&2
        exit 1
    fi
    # What a fresh installation reads: the release with its updates and security updates.
    printf 'deb %s %s main\n' "$mirror" "$other" "$mirror" "$other-updates" \
        >"$root/etc/apt/sources.list"
    if [ -n "$security" ]; then
        printf 'deb %s %s main\n' "$security" "$other-security" >>"$root/etc/apt/sources.list"
    fi
    # The root is thrown away after the run: dpkg need not sync every file it unpacks.
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    echo "   debootstrap: $(elapsed "$started")"

    git clone --quiet --no-local --no-checkout . "$root$checkout"
    git -C "$root$checkout" checkout --quiet --detach "$commit"

    started=$(date +%s)
    # Packages that no mirror offers any more leave the cache (apt-get autoclean).
    in_root bash -c "cd $checkout && scripts/install-deps.sh --all && apt-get autoclean -qq" \
        >"$base/install-deps.log" 2>&1 || {
        tail -n 30 "$base/install-deps.log" >&2
        echo "test-other-release: installing the packages in the Debian $other root failed" \
            "(log: $base/install-deps.log)" >&2
        exit 1
    }
    echo "   packages installed: $(elapsed "$started"), root $(du -sh "$root" | cut -f1)"
}

run_tests() {
    if [ ! -x "$root$checkout/scripts/test.sh" ]; then
        echo "test-other-release: no prepared Debian $other root in $base; run prepare first" >&2
        exit 1
    fi
    local started
    started=$(date +%s)
    echo "== scripts/test.sh in the Debian $other root"
    # The run in the root tests that release alone: its build, lint, every test and the
    # fuzzers. The package's reproducibility and the sanitizer build, which take half of the
    # test command's time, are checked on this machine's release only; in the root they would
    # take CI's run past its time.
    rm -f "$root/root/ccache-stats.log"
    local status=0
    in_root bash -c "cd $checkout && CCACHE_STATSLOG=/root/ccache-stats.log GV_OTHER_RELEASE=no \
        GV_REPRODUCIBLE=no GV_SANITIZER=no scripts/test.sh --all" || status=$?
    # What the cache did in the root counts in the whole test command's figures.
    if [ -n "${CCACHE_STATSLOG:-}" ] && [ -f "$root/root/ccache-stats.log" ]; then
        cat "$root/root/ccache-stats.log" >>"$CCACHE_STATSLOG"
    fi
    [ "$status" -eq 0 ] || exit "$status"
    echo "== Debian $other: scripts/test.sh --all passed in $(elapsed "$started")"
}

case "$step" in
prepare) prepare ;;
test) run_tests ;;
all)
    prepare
    run_tests
    ;;
esac
