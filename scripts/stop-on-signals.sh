# shellcheck shell=bash
# Sourced by the scripts that start helpers, once they have defined stop_all: runs stop_all when
# the script exits, and on Ctrl+C, SIGTERM and SIGHUP, after which the script ends the way the
# signal asks, so that a calling script stops too. stop_all runs once and ignores these signals
# while it stops what the script started.
#
# As the first process of its PID namespace (scripts/tied.sh), a script ignores a signal that it
# sends itself: its exit status says it then, 128 + the signal's number.

on_signal() {
    stop_all
    trap - "$1"
    kill -"$1" $$
    exit "$2"
}
trap stop_all EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP
