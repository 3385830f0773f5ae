#!/usr/bin/env bash
# Checks every C++ file of the project against .clang-format (it changes nothing) and runs
# clang-tidy (.clang-tidy) over the program's sources; fails on any finding. clang-tidy reads
# the compile commands of a configured build: the test build's unless another is named.
#   scripts/lint.sh [build folder]
# To reformat: git ls-files '*.cpp' '*.h' | xargs clang-format -i
#
# clang-tidy takes minutes, so a source that it found nothing in is not checked again while all
# that it reads stays the same (scripts/lint-keys.py says what that is): the keys of such
# sources are kept in GV_LINT_CACHE_DIR (~/.cache/gorvath-client/lint unless set).
# GV_LINT_CACHE=no checks every source.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-test}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json; configure that build first (scripts/test.sh does)" >&2
    exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    echo "lint: no C++ files listed; run it in the project's git checkout" >&2
    exit 2
fi
# Each Debian release has its own clang-format and clang-tidy (Debian 12: 14, Debian 13: 19);
# CI runs this on both, so the code is kept to what both versions accept.
version() { "$1" --version | grep -o 'version [0-9][0-9.]*' | head -n1; }
echo "clang-format ($(version clang-format)): ${#files[@]} files"
clang-format --dry-run --Werror "${files[@]}"

mapfile -t sources < <(git ls-files 'src/*.cpp' 'demo/*.cpp')
cache=""
if [ "${GV_LINT_CACHE:-yes}" != no ]; then
    cache=${GV_LINT_CACHE_DIR:-~/.cache/gorvath-client/lint}
    mkdir -p "$cache"
fi
keys=$(mktemp)
trap 'rm -f "$keys"' EXIT
to_check=("${sources[@]}")
if [ -n "$cache" ]; then
    scripts/lint-keys.py "$build" "${sources[@]}" >"$keys"
    to_check=()
    for source in "${sources[@]}"; do
        key=$(awk -F '\t' -v source="$source" '$1 == source { print $2 }' "$keys")
        [ -n "$key" ] && [ -e "$cache/$key" ] || to_check+=("$source")
    done
fi
echo "clang-tidy ($(version clang-tidy)): ${#sources[@]} sources," \
    "$((${#sources[@]} - ${#to_check[@]})) unchanged since it last found nothing in them"
# Each source that passes has its key noted.
check() {
    local key
    clang-tidy -p "$build" --quiet --warnings-as-errors='*' "$1" || return 1
    key=$(awk -F '\t' -v source="$1" '$1 == source { print $2 }' "$keys")
    [ -z "$cache" ] || [ -z "$key" ] || : >"$cache/$key"
}
export -f check
export build cache keys
if [ ${#to_check[@]} -gt 0 ]; then
    # shellcheck disable=SC2016 # expanded by the shell that xargs starts
    printf '%s\n' "${to_check[@]}" | xargs -P "$(nproc)" -I{} bash -c 'check "$1"' check {} \
        2> >(grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2)
fi
echo "lint: no findings"
