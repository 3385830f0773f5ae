#!/usr/bin/env bash
# scripts/run.sh's command line: --help (or -h) prints the usage line and every option on
# standard output and exits 0; a wrong option, or one without its value, prints the usage line
# on standard error and exits 2. Either way before it installs, builds or starts anything.
#
#   run_options_test.sh SCRIPTS_FOLDER
set -euo pipefail

run=$(realpath "$1")/run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run_with EXPECTED_STATUS ARG...: runs the script, its output in $work/out and $work/err.
run_with() {
    local expected=$1 status=0
    shift
    "$run" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" -eq "$expected" ] || fail "run.sh $*: exit status $status, not $expected"
}

for asked in --help -h "--port 5 --help"; do
    # shellcheck disable=SC2086 # the words of one case
    run_with 0 $asked
    [ ! -s "$work/err" ] || fail "run.sh $asked wrote on standard error: $(cat "$work/err")"
    head -n1 "$work/out" | grep -q '^usage: .*run\.sh ' || fail "run.sh $asked: no usage line first"
    for option in --port --advert-port --build-dir --help; do
        grep -q -- "^  \(-h, \)\?$option " "$work/out" ||
            fail "run.sh $asked does not describe $option"
    done
done

for wrong in --bogus "--port" "--port 70000" "--advert-port x" "--build-dir" "--bogus --help"; do
    # shellcheck disable=SC2086 # the words of one case
    run_with 2 $wrong
    [ ! -s "$work/out" ] || fail "run.sh $wrong wrote on standard output: $(cat "$work/out")"
    head -n1 "$work/err" | grep -q '^usage: .*run\.sh ' ||
        fail "run.sh $wrong: no usage line on standard error"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
