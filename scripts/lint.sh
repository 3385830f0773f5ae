#!/usr/bin/env bash
# Checks every C++ file of the project against .clang-format (it changes nothing) and runs
# clang-tidy (.clang-tidy) over the program's sources; fails on any finding. clang-tidy reads
# the compile commands of a configured build: the test build's unless another is named.
#   scripts/lint.sh [build folder]
# To reformat: git ls-files '*.cpp' '*.h' | xargs clang-format -i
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
echo "clang-tidy ($(version clang-tidy)): ${#sources[@]} sources"
printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -I{} clang-tidy -p "$build" --quiet --warnings-as-errors='*' {} \
        2> >(grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2)
echo "lint: no findings"
