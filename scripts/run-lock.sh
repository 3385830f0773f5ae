# shellcheck shell=bash
# Sourced by a script that must run once at a time over the files it works on. take_run_lock
# FILE holds an exclusive lock on FILE (flock(1)) for as long as the script lives: a second run
# that asks for it meanwhile says who holds it and waits until that run has ended, however it
# ended (the kernel lets go of a dead process's lock). A lock file is seen from every mount
# namespace, where a mount table is not. The lock is on descriptor 9: close it (9>&-) for what
# the script starts and must not hold the lock once the script is gone.

take_run_lock() {
    local file=$1
    exec 9<>"$file"
    if ! flock --exclusive --nonblock 9; then
        # What the holder wrote when it took the lock: its process number and start time.
        echo "$(basename "$0"): waiting for the run that holds $file" \
            "($(head -c 200 "$file" | tr -d '\n' | tr -c '[:print:]' '?'))" >&2
        flock --exclusive 9
    fi
    # The holder's process number is that of its own PID namespace, which its start time tells
    # apart from a later one's.
    printf 'process %s, started %s\n' "$$" "$(date '+%Y-%m-%d %H:%M:%S %Z')" >"$file"
}
