#!/usr/bin/env bash
# Runs a command in a PID namespace of its own, with its own /proc, as scripts/tied.sh runs what
# the run command starts: the command's processes have other numbers there than the X server,
# outside it, knows them by. The command is not the namespace's first process, which the kernel
# treats apart (it gets only the signals it handles).
#
#   in_pid_namespace.sh COMMAND [ARG...]
set -euo pipefail

namespace=(unshare --pid --fork --kill-child --mount-proc)
if [ "$(id -u)" -ne 0 ]; then
    namespace=(unshare --user --map-current-user --pid --fork --kill-child --mount-proc)
fi
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "SKIP: no PID namespace can be made here"
    exit 77
fi
outside=$(readlink /proc/self/ns/pid)
# shellcheck disable=SC2016
exec "${namespace[@]}" -- bash -c '
    [ "$(readlink /proc/self/ns/pid)" != "$0" ] || { echo "not in a PID namespace"; exit 1; }
    "$@"' "$outside" "$@"
