#!/usr/bin/env bash
# Runs a command so that nothing it starts outlives this script, even when this script is killed
# outright (SIGKILL), when no trap can run. The command becomes the first process of a PID
# namespace of its own, and once that process ends the kernel ends every other process in the
# namespace, however deep: the web engine's helpers, a server's forked children, anything that
# left its process group. Parent-death signals tie that first process to this script.
#
#   scripts/tied.sh COMMAND [ARG...]
#
# Ctrl+C, SIGTERM and SIGHUP reach COMMAND, which stops what it started in its own order; this
# script then ends the way COMMAND did. As the first process of its namespace COMMAND receives
# only the signals that it traps, and it cannot end itself by one: it ends with status 128+N.
# COMMAND finds GV_TIED=1 in its environment, so that a script that ties itself does so once.
# Run by root, it also finds TMPDIR pointing to a folder of its own (a small tmpfs that others
# may cross but not list) whose files vanish with the namespace: a cookie or a copy of a program
# left there by a run killed outright does not stay behind. Only this namespace sees them. (Other
# users keep no capability in their namespace's first process to mount it with; what a run of
# theirs leaves in /tmp is their own.)
# Where no PID namespace can be made (user namespaces turned off, a container that forbids them),
# COMMAND runs as a plain child, after a warning that a SIGKILL would leave its helpers running.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

# --mount-proc: the command and its children look their own processes up in /proc.
namespace=(unshare --pid --fork --kill-child --mount-proc)
if [ "$(id -u)" -ne 0 ]; then
    # Other users make a PID namespace inside a user namespace of their own, where they keep
    # their own identity.
    namespace=(unshare --user --map-current-user --pid --fork --kill-child --mount-proc)
fi
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "$(basename "$0"): warning: no PID namespace can be made here; killed outright, this" \
        "run would leave what it started running" >&2
    GV_TIED=1 exec "$@"
fi

# Where the namespace's own tmpfs is mounted. Killed outright, this script leaves this empty
# folder behind, and nothing else.
private=$(mktemp -d)
trap 'rmdir "$private" 2>/dev/null || true' EXIT

# unshare ends with this script (its parent-death signal), and the namespace's first process
# with unshare (--kill-child). That process mounts the tmpfs, then becomes COMMAND. Started in
# the background, it would ignore SIGINT and SIGQUIT, and COMMAND could not trap Ctrl+C.
# shellcheck disable=SC2016
GV_TIED=1 env --default-signal=INT,QUIT setpriv --pdeathsig KILL -- "${namespace[@]}" -- bash -c '
    if mount -t tmpfs -o mode=0711,size=256m,nosuid,nodev gv-tied "$0" 2>/dev/null; then
        export TMPDIR=$0
    fi
    exec "$@"' "$private" "$@" &
unshare_pid=$!

alive() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

forward() {
    local first
    # The namespace's first process, under the number this namespace gives it.
    first=$(cat "/proc/$unshare_pid/task/$unshare_pid/children" 2>/dev/null) || true
    for pid in $first; do
        kill -"$1" "$pid" 2>/dev/null || true
    done
}
trap 'forward INT' INT
trap 'forward TERM' TERM
trap 'forward HUP' HUP

# A trapped signal cuts a wait short; the command is waited for until it has ended.
status=0
while :; do
    wait "$unshare_pid" && status=0 || status=$?
    alive "$unshare_pid" || break
done

rmdir "$private" 2>/dev/null || true

# Ended by a signal, end by the same one, so that a calling script stops too.
case $status in
129) signal=HUP ;;
130) signal=INT ;;
143) signal=TERM ;;
*) exit "$status" ;;
esac
trap - "$signal"
kill -"$signal" $$
exit "$status"
