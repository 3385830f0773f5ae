#!/usr/bin/env bash
# The parts of the other release's run that need no root of its own made: where its packages
# come from (scripts/apt-mirrors.sh, given APT sources of a machine's through APT_CONFIG), and
# one run at a time (scripts/run-lock.sh), with real runs that take the lock side by side, one
# of them in a mount namespace of its own, where the other cannot see its mounts.
#
#   other_release_test.sh SCRIPTS_FOLDER
set -euo pipefail

scripts=$(realpath "$1")
work=$(mktemp -d)
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs `$@` until it succeeds, for at most $1 seconds.
within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# --- Where the packages come from ---

# mirror_case NAME SUITE EXPECTED: the mirror that APT sources written to $work/apt/$NAME serve
# SUITE from (sources.list and sources.list.d/ there).
mirror_case() {
    local name=$1 suite=$2 expected=$3 dir=$work/apt/$1 got
    mkdir -p "$dir/sources.list.d"
    printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/sources.list.d/";\n' \
        "$dir" "$dir" >"$dir/apt.conf"
    # shellcheck source=../../scripts/apt-mirrors.sh
    got=$(APT_CONFIG=$dir/apt.conf bash -c 'source "$1" && mirror_of "$2"' sh \
        "$scripts/apt-mirrors.sh" "$suite") || fail "$name: mirror_of failed"
    [ "$got" = "$expected" ] || fail "$name, $suite: '$got', not '$expected'"
}

# The cases are written with this machine's own mirrors, as APT itself reads them from its
# sources, so that no host is named here: the decoys are folders beside them.
# shellcheck disable=SC2016 # APT's own fields, which it fills in
repos=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | sort -u)
mirror=$(awk '$2 !~ /-/ && $1 ~ /^https?:\/\// { sub("/$", "", $1); print $1; exit }' <<<"$repos")
security=$(awk '$2 ~ /-security$/ && $1 ~ /^https?:\/\// { sub("/$", "", $1); print $1; exit }' \
    <<<"$repos")
security=${security:-$mirror-security}
if [ -z "$mirror" ]; then
    echo "FAIL: this machine's APT sources name no mirror over http or https to write the cases with"
    exit 1
fi
# The same mirror over https on a port of its own, as through a proxy.
place=${mirror#*://}
host=${place%%/*}
proxy=https://${host%%:*}:3142/${place#*/}

# The one-line form: comments, sources of source packages, options, a last slash.
mkdir -p "$work/apt/one-line/sources.list.d"
cat >"$work/apt/one-line/sources.list" <<EOF
# deb $mirror/commented bookworm main
deb-src $mirror/sources bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror/ bookworm main contrib # the local one
deb [ trusted=no ] $mirror bookworm-updates main
deb $security bookworm-security main
EOF
mirror_case one-line bookworm "$mirror"
mirror_case one-line bookworm-security "$security"
mirror_case one-line trixie ""

# The deb822 form: a stanza switched off, several types, URIs and suites, field names in any
# case, a key folded onto many lines, comments; files that do not end in .sources are not read.
mkdir -p "$work/apt/deb822/sources.list.d"
cat >"$work/apt/deb822/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror/switched-off
Suites: trixie
Components: main
Enabled: no

# the release and its updates
Types: deb-src deb
URIs: $proxy/ $mirror/second
Suites: bookworm trixie-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 Suites: trixie
 URIs: $mirror/inside-a-key
 -----END PGP PUBLIC KEY BLOCK-----

types: deb
uris: $mirror
suites: trixie
components: main

Types: deb
URIs:
 $mirror/folded
Suites: bookworm-backports
Components: main
EOF
cat >"$work/apt/deb822/sources.list.d/security.sources" <<EOF
Types: deb
URIs: $security
Suites: trixie-security
Components: main
EOF
cat >"$work/apt/deb822/sources.list.d/other.sources.disabled" <<EOF
Types: deb
URIs: $mirror/disabled
Suites: bookworm-security
Components: main
EOF
mirror_case deb822 bookworm "$proxy"
mirror_case deb822 trixie-updates "$proxy"
mirror_case deb822 trixie "$mirror"
mirror_case deb822 trixie-security "$security"
mirror_case deb822 bookworm-security ""
mirror_case deb822 bookworm-backports "$mirror/folded"

# Both forms at once, and a .list file among the parts; a source the root cannot reach (a CD,
# a folder of this machine) is passed over.
mkdir -p "$work/apt/both/sources.list.d"
printf 'deb cdrom:[Debian GNU/Linux 12]/ bookworm main\ndeb file:/srv/mirror bookworm main\n' \
    >"$work/apt/both/sources.list"
printf 'deb %s/listed bookworm-security main\n' "$security" \
    >"$work/apt/both/sources.list.d/security.list"
printf 'Types: deb\nURIs: %s\nSuites: bookworm\n' "$mirror" \
    >"$work/apt/both/sources.list.d/debian.sources"
mirror_case both bookworm "$mirror"
mirror_case both bookworm-security "$security/listed"

# --- One run at a time ---

lock=$work/other.lock

# Starts a run that takes the lock, notes it in $work/$1.taken, and holds it until
# $work/$1.done exists; its standard error goes to $work/$1.err. The rest of the arguments
# come before it (a namespace of its own).
start_run() {
    local name=$1
    shift
    # shellcheck disable=SC2016 # expanded by the run's shell
    "$@" bash -c '
        source "$1"
        take_run_lock "$2"
        : >"$3.taken"
        while [ ! -e "$3.done" ]; do sleep 0.1; done' run "$scripts/run-lock.sh" "$lock" \
        "$work/$name" 2>"$work/$name.err" &
    started+=($!)
}
taken() { [ -e "$work/$1.taken" ]; }
said_waiting() { grep -q "waiting for the run that holds $lock" "$work/$1.err"; }

# lock_case NAME HOW [PREFIX...]: the first run holds the lock, the second waits and says who
# holds it, and goes on once the first has ended, by HOW: released, or killed.
lock_case() {
    local name=$1 how=$2 first second holder
    shift 2
    first=$name-first
    second=$name-second
    start_run "$first" "$@"
    holder=${started[-1]}
    if ! within 10 taken "$first"; then
        fail "$name: the first run did not take the lock: $(cat "$work/$first.err")"
        return
    fi
    start_run "$second"
    within 10 said_waiting "$second" || fail "$name: the second run did not say it waits"
    # Who holds it: the first run's process and when it started.
    grep -qE "\(process [0-9]+, started [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}" "$work/$second.err" ||
        fail "$name: the second run did not say who holds the lock: $(cat "$work/$second.err")"
    sleep 1
    ! taken "$second" || fail "$name: the second run took the lock while the first held it"
    case "$how" in
    released) : >"$work/$first.done" ;;
    killed)
        kill -KILL "$holder"
        # Quietly: the shell would report a job ended by SIGKILL.
        { wait "$holder"; } 2>/dev/null || true
        ;;
    esac
    within 10 taken "$second" || fail "$name: the second run did not go on after the first ($how)"
    grep -qx "process [0-9]*, started .*" "$lock" || fail "$name: the lock file does not say who holds it"
    : >"$work/$second.done"
    wait
    started=()
}

lock_case "one after the other" released
lock_case "the first killed" killed
# The first run in a mount namespace of its own, whose mounts the second cannot see.
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    lock_case "the first in another mount namespace" released unshare --mount --propagation private
else
    echo "(not checked: a run in another mount namespace, which needs root)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "other release's parts: every check passed"
