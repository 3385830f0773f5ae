#!/bin/sh
# Runs a test program as a user id that no account has and no process uses (scripts/fresh-ids.sh),
# for the cases that root would pass for the wrong reason: it reads a file whatever its
# permissions. The program runs from a copy that the user can read, in a home of the user's own
# (its configuration, cache and temporary folders). Needs root; run by anyone else, the test
# program's own run covers these cases, and this reports the test skipped (exit code 77).
#
#   as_unused_user.sh SCRIPTS_FOLDER PROGRAM [ARGUMENT...]
set -eu

scripts=$1
program=$2
shift 2
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: only root runs a program as another user; as $(id -un), the test runs as is"
    exit 77
fi
if ! command -v setpriv >/dev/null 2>&1; then
    echo "skipped: setpriv is missing (scripts/install-deps.sh installs it)"
    exit 77
fi

uid=$("$scripts/fresh-ids.sh")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
install -m 755 "$program" "$scratch/program"
home=$scratch/home
mkdir -m 700 "$home"
chown "$uid:$uid" "$home"
# In a sanitizer build the leak checker reads its suppressions as that user too.
case ":${LSAN_OPTIONS:-}" in
*:suppressions=*)
    suppressions=${LSAN_OPTIONS#*suppressions=}
    suppressions=${suppressions%%:*}
    install -m 644 "$suppressions" "$scratch/lsan.supp"
    LSAN_OPTIONS=$(printf '%s' "$LSAN_OPTIONS" | sed "s|suppressions=[^:]*|suppressions=$scratch/lsan.supp|")
    export LSAN_OPTIONS
    ;;
esac

cd "$home"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home \
    TMPDIR=$home setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$scratch/program" "$@"
