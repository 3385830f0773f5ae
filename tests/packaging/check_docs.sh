#!/usr/bin/env bash
# Holds the texts that no program reads to the tree they describe, so that they cannot drift
# unseen: the shipped language files, each with its language and how it is written, as
# gorvath-client(1), docs/language-files.md, the package's description and the README name them;
# and the options of scripts/run.sh, as docs/run-script.md describes them.
#   check_docs.sh SOURCE_DIR
set -euo pipefail
source=$1
page=$source/docs/man/gorvath-client.1.scd
reference=$source/docs/language-files.md
description=$source/packaging/description.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
    echo "$*" >&2
    status=1
}

# How a language file is written, as the client reads it: the mark alone decides.
encoding_of() {
    if [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; then
        echo "UTF-8 with the byte order mark"
    else
        echo "Windows-1252"
    fi
}

# One line a file, "NAME<TAB>LANGUAGE<TAB>ENCODING", sorted; "(the default)" and ", the
# default" are left out of the language.
normalise() {
    sed 's/,* *(*the default)*\t/\t/' | sort
}

for file in "$source"/lang/*; do
    printf '%s\t%s\n' "$(basename "$file")" "$(encoding_of "$file")"
done | sort >"$work/tree"

# The page's LANGUAGE FILES section: "_NAME_", then "<TAB>Language; encoding." below it.
awk '
    /^# / { section = ($0 == "# LANGUAGE FILES"); next }
    !section || /^;/ { next }
    /^_[^_ ]+_$/ { name = substr($0, 2, length($0) - 2); next }
    /^\t/ && name != "" {
        line = substr($0, 2)
        sub(/\.$/, "", line)
        cut = index(line, "; ")
        print name "\t" substr(line, 1, cut - 1) "\t" substr(line, cut + 2)
        name = ""
    }
' "$page" | normalise >"$work/page"

# The reference's table of shipped files: "| `NAME` | Language | Written in |".
sed -n 's/^| `\([^`]*\)` | \([^|]*[^ |]\) *| \([^|]*[^ |]\) *|$/\1\t\2\t\3/p' "$reference" |
    normalise >"$work/reference"

for listed in page reference; do
    if [ ! -s "$work/$listed" ]; then
        fail "no language files found in the $listed"
        continue
    fi
    # Name and encoding against the tree.
    if ! diff -u --label "lang/" --label "$listed" "$work/tree" \
        <(cut -f1,3 "$work/$listed") >&2; then
        fail "the $listed does not name the files of lang/ with their encodings"
    fi
done
if ! diff -u --label "$page" --label "$reference" "$work/page" "$work/reference" >&2; then
    fail "the manual page and $reference name the languages differently"
fi

# The package's description and the README name every language, however their lines are
# wrapped.
for named in "$description" "$source/README.md"; do
    text=$(tr -s ' \n' '  ' <"$named")
    while IFS=$'\t' read -r _ language _; do
        [[ "$text" == *"$language"* ]] || fail "$named does not name $language"
    done <"$work/page"
done

# Every option that run.sh takes, as its --help lists them, is described in its reference, and
# none that it does not take.
"$source/scripts/run.sh" --help | sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p' |
    sort -u >"$work/run-options"
sed -n 's/^| `\(--[a-z-]*\).*` |.*/\1/p' "$source/docs/run-script.md" | sort -u >"$work/run-documented"
if [ ! -s "$work/run-options" ]; then
    fail "no options found in scripts/run.sh --help"
elif ! diff -u --label "scripts/run.sh" --label "docs/run-script.md" "$work/run-options" \
    "$work/run-documented" >&2; then
    fail "docs/run-script.md does not describe the options of scripts/run.sh"
fi

[ $status -eq 0 ] && echo "$(wc -l <"$work/tree") language files and the run script's options," \
    "alike in the tree and in its texts"
exit $status
