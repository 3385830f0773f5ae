#!/usr/bin/env bash
# Prints COUNT numbers, one a line, each free to serve as the user id and the group id of
# programs that must share them with nothing else on this machine: no user or group has the
# number (/etc/passwd, /etc/group, and whatever else the name service reads, through getent), no
# range of /etc/subuid or /etc/subgid holds it, no running process has it among its user or group
# ids, and nothing in the shared temporary folders belongs to it. No account needs to exist for
# it. The numbers are drawn at random, afresh at each call, from
#
#   1879048192 to 2147352575 (0x70000000 to 0x7FFDFFFF)
#
# which the system gives no one: above the ranges of the users, of systemd's dynamic service users
# and of its containers, below systemd's range for foreign ids and below 2^31, where programs that
# read an id as a signed number go wrong.
#
#   scripts/fresh-ids.sh [COUNT]      (default 1)
#
# The processes are those this script can see: run it outside any PID namespace of its own.
set -euo pipefail

count=${1:-1}
if ! [[ $count =~ ^[1-9][0-9]?$ ]]; then
    echo "usage: $0 [COUNT]   (1 to 99)" >&2
    exit 2
fi

first=$((0x70000000))
last=$((0x7FFDFFFF))

# Every id that a running process holds: real, effective, saved and file system user and group
# ids, and the supplementary groups.
declare -A taken=()
while read -r _ ids; do
    for id in $ids; do
        taken[$id]=1
    done
done < <(grep -h -E '^(Uid|Gid|Groups):' /proc/[0-9]*/status 2>/dev/null || true)

in_subordinate_range() {
    local file
    for file in /etc/subuid /etc/subgid; do
        [ -r "$file" ] || continue
        # owner:first:count
        if awk -F: -v id="$1" '$2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $2 <= id && id < $2 + $3 \
            { found = 1 } END { exit !found }' "$file"; then
            return 0
        fi
    done
    return 1
}

unused() {
    local id=$1
    [ -z "${taken[$id]:-}" ] || return 1
    ! getent passwd "$id" >/dev/null || return 1
    ! getent group "$id" >/dev/null || return 1
    ! in_subordinate_range "$id" || return 1
    # Where a program that ran under the number before would have left something.
    [ -z "$(find /tmp /var/tmp /dev/shm -maxdepth 2 \( -uid "$id" -o -gid "$id" \) -print -quit \
        2>/dev/null)" ]
}

chosen=0
for _ in $(seq 1000); do
    [ "$chosen" -lt "$count" ] || break
    random=$(od -An -N4 -tu4 /dev/urandom)
    id=$((first + random % (last - first + 1)))
    if unused "$id"; then
        echo "$id"
        taken[$id]=1
        chosen=$((chosen + 1))
    fi
done
if [ "$chosen" -lt "$count" ]; then
    echo "$(basename "$0"): found no unused user id from $first to $last" >&2
    exit 1
fi
