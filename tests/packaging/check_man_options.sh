#!/usr/bin/env bash
# Checks that a program's manual page and its --help describe the same options: the same
# names with the same value names, and every number that --help gives an option (a default, a
# port, a code page) also in the page's text for that option.
#   check_man_options.sh PROGRAM PAGE.scd
set -euo pipefail
program=$1
page=$2

# Both sides as lines "<option as written, value name bare><TAB><its description on one line>".
# --help, as QCommandLineParser lays it out: "  -h, --help   Text", "  --port <N>   Text", the
# text wrapped onto lines that start with blanks.
from_help() {
    awk '
        /^Options:/ { options = 1; next }
        /^[^ ]/ { options = 0 }
        !options { next }
        /^  -/ {
            if (name != "") print name "\t" text
            line = substr($0, 3)
            cut = index(line, "  ")
            name = cut ? substr(line, 1, cut - 1) : line
            text = cut ? substr(line, cut) : ""
            gsub(/[<>]/, "", name)
            next
        }
        /^ +[^ ]/ { text = text " " $0 }
        END { if (name != "") print name "\t" text }
    ' | sed 's/\t */\t/; s/  */ /g'
}

# The page's OPTIONS section in scdoc: "*-h*, *--help*" or "*--port* _N_", then the text on
# lines indented with a tab.
from_page() {
    awk '
        /^# / { options = ($0 == "# OPTIONS"); next }
        !options || /^;/ { next }
        /^\*-/ {
            if (name != "") print name "\t" text
            name = $0
            gsub(/[*_]/, "", name)
            text = ""
            next
        }
        /^\t/ && name != "" { text = text " " substr($0, 2); next }
        { if (name != "") print name "\t" text; name = "" }
        END { if (name != "") print name "\t" text }
    ' "$page" | sed 's/\t */\t/'
}

help=$("$program" --help | from_help)
manual=$(from_page)
[ -n "$help" ] || { echo "no options found in $program --help" >&2; exit 1; }

names_help=$(cut -f1 <<<"$help" | sort)
names_page=$(cut -f1 <<<"$manual" | sort)
if [ "$names_help" != "$names_page" ]; then
    echo "$program --help and $page name different options:" >&2
    diff -u --label "--help" --label "$page" <(echo "$names_help") <(echo "$names_page") >&2 || true
    exit 1
fi

status=0
while IFS=$'\t' read -r name text; do
    described=$(awk -F'\t' -v name="$name" '$1 == name { print $2 }' <<<"$manual")
    for number in $(grep -oE '[0-9]+' <<<"$text" | sort -u); do
        if ! grep -qw -- "$number" <<<"$described"; then
            echo "$name: --help says \"$text\"; the page does not say $number" >&2
            status=1
        fi
    done
done <<<"$help"
[ $status -eq 0 ] && echo "$program: $(wc -l <<<"$help") options, alike in --help and $page"
exit $status
