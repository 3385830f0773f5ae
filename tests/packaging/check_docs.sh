#!/usr/bin/env bash
# Holds the texts that no program reads to the tree they describe, so that they cannot drift
# unseen: the shipped language files, each with its language and how it is written, as
# gorvath-client(1), docs/language-files.md, the package's description and the README name them;
# the options of scripts/run.sh, as docs/run-script.md describes them; and what a newcomer reads
# first: the four programs, --version, the example services file, the folder the client reads
# its languages from, the access keys given as examples, the pictures of docs/, where to report
# a problem, and how to run one test as CTest does.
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

# A text as one line, however it is wrapped.
flat() {
    tr -s ' \n' '  ' <"$1"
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
    text=$(flat "$named")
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

readme=$source/README.md
contributing=$source/CONTRIBUTING.md
readme_text=$(flat "$readme")

# The README names every program the package provides, as AppStream lists them.
programs=$(sed -n 's|^ *<binary>\(.*\)</binary>$|\1|p' \
    "$source/packaging/org.example.GorvathClient.metainfo.xml")
[ -n "$programs" ] || fail "no programs found in the AppStream file"
for program in $programs; do
    [[ "$readme_text" == *"\`$program\`"* ]] || fail "the README does not name $program"
done

# CI runs the README's test command, and the README gives the one that CI runs.
ci_command=$(sed -n 's|^exec \(scripts/test\.sh.*\)$|\1|p' "$source/.ci/run")
[ -n "$ci_command" ] || fail ".ci/run runs no scripts/test.sh"
sed -n '/^## Developing/,/^## /p' "$readme" | sed -n '/^```sh$/,/^```$/p' | grep -qxF -- "$ci_command" ||
    fail "the README's Developing section does not give the command .ci/run runs: $ci_command"

# Both tools take --version, as their manual pages say (man_page_* holds each page to --help).
for program in gorvath-ctl gorvath-demo-service; do
    grep -qx '\*--version\*' "$source/docs/man/$program.1.scd" ||
        fail "the manual page of $program has no --version"
done

# The example services file: shipped from packaging/examples, and named where users look for it.
[ -f "$source/packaging/examples/services" ] || fail "no packaging/examples/services"
grep -q 'DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/gorvath-client/examples)' \
    "$source/packaging/CMakeLists.txt" || fail "the example services file is not installed"
for named in "$readme" "$source/docs/gorvath-ctl.md" "$source/docs/man/gorvath-ctl.1.scd"; do
    grep -q 'share/doc/gorvath-client/examples/services' "$named" ||
        fail "$named does not name the example services file"
done

# The folder the installed client reads its languages from when started elsewhere: the data
# folder of the install rules, under the package's /usr.
data=$(sed -n 's|^set(GV_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/\(.*\))$|/usr/share/\1|p' \
    "$source/CMakeLists.txt")
[ -n "$data" ] || fail "no GV_DATA_DESTINATION in CMakeLists.txt"
for named in "$readme" "$page" "$reference"; do
    grep -q -- "$data" "$named" || fail "$named does not name the client's data folder $data"
done

# The access keys the README gives as examples are those of the English file.
english_entry() {
    awk -v entry="$1" 'BEGIN { RS = ";" } $0 != "" { if (n++ == entry) { print; exit } }' \
        "$source/lang/EN.TXT" | tr -d '\r\n'
}
key_of() {
    sed -n 's/^[^&]*&\([A-Za-z]\).*/\1/p' <<<"$1" | tr '[:lower:]' '[:upper:]'
}
for example in "57 the address" "59 the password"; do
    read -r entry what <<<"$example"
    caption=$(english_entry "$entry")
    key=$(key_of "$caption")
    [ -n "$key" ] || fail "EN.TXT's $caption (entry $entry) has no access key"
    [[ "$readme_text" == *"Alt+$key $what"* ]] ||
        fail "the README does not give Alt+$key for $what, as EN.TXT's \"$caption\" does"
done
address=$(english_entry 57)
[[ "$(flat "$reference")" == *"\`$address\` gives Alt+$(key_of "$address")"* ]] ||
    fail "$reference does not give EN.TXT's \"$address\" as its example"

# The pictures of docs/ are those that scripts/screenshots.sh --docs makes (the window's) and
# scripts/cockpit-screenshots.sh makes (the page's), and every picture a page shows is there.
sed -n 's/^docs_languages=(\(.*\))$/\1/p' "$source/scripts/screenshots.sh" | tr ' ' '\n' |
    sed 's/\..*//' | tr '[:upper:]' '[:lower:]' | sed 's/.*/window-&.png/' >"$work/window"
[ -s "$work/window" ] || fail "no docs_languages in scripts/screenshots.sh"
grep -o '"cockpit-[a-z]*\.png"' "$source/tests/cockpit/screenshots.py" | tr -d '"' >"$work/cockpit"
[ -s "$work/cockpit" ] || fail "tests/cockpit/screenshots.py names no picture it makes"
sort -u "$work/window" "$work/cockpit" >"$work/made"
(cd "$source/docs" && find . -name '*.png' | sed 's|^\./||' | sort) >"$work/pictures"
diff -u --label "the screenshot scripts" --label "docs/" "$work/made" "$work/pictures" >&2 ||
    fail "docs/ holds pictures that the screenshot scripts do not make, or lacks some"
for text in "$readme" "$source"/docs/*.md; do
    for picture in $(grep -o '!\[[^]]*\]([^)]*)' "$text" | sed 's/.*(\(.*\))/\1/'); do
        [ -f "$(dirname "$text")/$picture" ] || fail "$text shows $picture, which is not there"
    done
done

# Problems are reported to the package's contact.
contact=$(sed -n 's/^set(CPACK_PACKAGE_CONTACT ".*<\(.*\)>")$/\1/p' "$source/packaging/CMakeLists.txt")
[ -n "$contact" ] || fail "no CPACK_PACKAGE_CONTACT in packaging/CMakeLists.txt"
grep -A3 '^## Reporting a problem' "$readme" | grep -qF -- "$contact" ||
    fail "the README's Reporting a problem does not name $contact"

# How to run one test by hand: CONTRIBUTING sets what CTest gives every test (GV_TEST_ENV and
# the test's own cache folder), the engine's flags as they are.
environment=$(sed -n '/^set(GV_TEST_ENV$/,/^)$/p' "$source/tests/CMakeLists.txt")
by_hand=$(sed -n '/^export QT_QPA_PLATFORM/,/^build-test/p' "$contributing")
[ -n "$by_hand" ] || fail "no export line for a test by hand in CONTRIBUTING.md"
for variable in $(grep -o '^ *"\{0,1\}[A-Z_]*=' <<<"$environment" | tr -d ' "=') XDG_CACHE_HOME; do
    grep -q "\b$variable=" <<<"$by_hand" ||
        fail "CONTRIBUTING.md's test by hand does not set $variable"
done
flags=$(sed -n 's/^ *"QTWEBENGINE_CHROMIUM_FLAGS=\(.*\)"$/\1/p' <<<"$environment")
grep -qF -- "QTWEBENGINE_CHROMIUM_FLAGS='$flags'" <<<"$by_hand" ||
    fail "CONTRIBUTING.md's test by hand gives the engine other flags than '$flags'"

[ $status -eq 0 ] && echo "$(wc -l <"$work/tree") language files, the run script's options, the" \
    "programs, the test command, the examples, the data folder, the access keys, the pictures and the test" \
    "environment, alike in the tree and in its texts"
exit $status
