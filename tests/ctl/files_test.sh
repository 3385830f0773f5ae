#!/usr/bin/env bash
# The files around gorvath-ctl. Its install: the program and the bash completion where bash
# looks for it, and no Qt Widgets nor web engine linked. Its bash completion as bash runs it:
# the words of a command line in COMP_WORDS, the completion function called, COMPREPLY
# compared. Then the options that --help names against the ones the completion offers and the
# ones its manual page describes.
#   files_test.sh BUILD_FOLDER_OF_SRC_CTL MANUAL_SOURCE
set -euo pipefail

build=$(realpath "$1")
manual=$(realpath "$2")
failures=0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
program=$scratch/usr/bin/gorvath-ctl
completion=$scratch/usr/share/bash-completion/completions/gorvath-ctl
for file in "$program" "$completion"; do
    [ -e "$file" ] || { echo "FAIL: missing after install: ${file#"$scratch"/}"; exit 1; }
done
if readelf -d "$program" | grep -E 'NEEDED.*(Widgets|WebEngine|Gui)'; then
    echo "FAIL: gorvath-ctl links a window library"
    failures=$((failures + 1))
fi
export XDG_CONFIG_HOME=$scratch/config
mkdir -p "$XDG_CONFIG_HOME/gorvath-client" "$scratch/files"
printf '# the fleet\nweb1=10.0.0.5 group=web,eu\n  web2 = 10.0.0.6:1300 group=web # second\n10.0.0.7 group=db\ndb=10.0.0.8\n' \
    >"$XDG_CONFIG_HOME/gorvath-client/services"
printf 'west=10.1.0.1 group=w\nwide=10.1.0.2\neast=10.1.0.3\n' >"$scratch/other"
# A shared services file that someone made hostile: NAMEs and groups that a shell would expand.
marker=$scratch/expanded
cat >"$scratch/hostile" <<HOSTILE
\$(touch\${IFS}$marker)=10.0.0.1
\`touch $marker\`=10.0.0.2
a{b,c}=10.0.0.3
*=10.0.0.4
ok1=10.0.0.5 group=\$(touch\${IFS}$marker),g1,*
\${HOME}=10.0.0.6 group=\$((1+1))
HOSTILE
touch "$scratch/files/rules.json" "$scratch/files/EN.TXT"

# shellcheck source=/dev/null
source "$completion"

# expect "what the user typed" "the completions, sorted, blank-separated"
expect() {
    local line=$1 wanted=$2 got
    read -r -a COMP_WORDS <<<"$line"
    # A line that ends in a blank is completing a new, empty word.
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _gorvath_ctl
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$line' completes to '$got', not '$wanted'"
        failures=$((failures + 1))
    fi
}

cd "$scratch/files"
expect 'gorvath-ctl ' 'apply check diff get inventory password start status stop watch'
expect 'gorvath-ctl st' 'start status stop'
expect 'gorvath-ctl -s web1 sto' 'stop'
expect 'gorvath-ctl status --j' '--jobs --json'
expect 'gorvath-ctl status --pa' '--password-file --password-stdin'
expect 'gorvath-ctl -s ' 'db web1 web2'
expect 'gorvath-ctl status -s w' 'web1 web2'
expect "gorvath-ctl -f $scratch/other -s w" 'west wide'
expect "gorvath-ctl -f $scratch/other -f $XDG_CONFIG_HOME/gorvath-client/services -s we" \
    'web1 web2 west'
expect 'gorvath-ctl -g ' 'db eu web'
expect 'gorvath-ctl status -g w' 'web'
expect 'gorvath-ctl password ' 'forget set store'
expect 'gorvath-ctl password set w' 'web1 web2'
expect 'gorvath-ctl password set web1 --' '--help --json --password-file --password-stdin --services'
expect 'gorvath-ctl inventory ' 'check init'
expect 'gorvath-ctl inventory init --' '--help --json --services'
expect 'gorvath-ctl inventory check ' 'EN.TXT rules.json'
expect 'gorvath-ctl inventory check --' '--help --json --services'
expect 'gorvath-ctl inventory --j' '--json'
expect 'gorvath-ctl inventory -g ' 'db eu web'
expect 'gorvath-ctl password store w' 'web1 web2'
expect 'gorvath-ctl apply ' 'EN.TXT rules.json'
expect 'gorvath-ctl diff ' 'EN.TXT rules.json'
expect 'gorvath-ctl get --lang E' 'EN.TXT'
expect 'gorvath-ctl get --lang = E' 'EN.TXT'
expect 'gorvath-ctl --timeout ' ''
expect 'gorvath-ctl status ' ''
# Only the options that the command at hand takes.
expect 'gorvath-ctl status --l' ''
expect 'gorvath-ctl get --l' '--lang'
expect 'gorvath-ctl diff rules.json --l' '--lang'
expect 'gorvath-ctl apply rules.json --d' '--deadline --dry-run'
expect 'gorvath-ctl stop --v' '--verbose'
expect 'gorvath-ctl check --e' '--expect'
expect 'gorvath-ctl check --j' '--jobs'
expect 'gorvath-ctl check --expect ' 'running stopped'
expect 'gorvath-ctl status --f' '--format'
expect 'gorvath-ctl status --format o' 'openmetrics'
expect 'gorvath-ctl check --desired r' 'rules.json'
expect 'gorvath-ctl watch --i' '--interval'
expect 'gorvath-ctl watch --t' '--textfile --timeout'
expect 'gorvath-ctl watch --w' '--watch-name'
expect 'gorvath-ctl watch --d' '--desired'
expect 'gorvath-ctl check --d' '--deadline --desired'
expect 'gorvath-ctl start --d' '--deadline'
expect 'gorvath-ctl check -t ' ''
expect 'gorvath-ctl status --watch-name ' ''
expect 'gorvath-ctl watch --textfile E' 'EN.TXT'
expect 'gorvath-ctl watch --interval ' ''
expect 'gorvath-ctl watch --l' '--listen'
expect 'gorvath-ctl watch --listen ' ''
expect 'gorvath-ctl watch --listen :9184 -s w' 'web1 web2'
expect 'gorvath-ctl status --li' ''
expect 'gorvath-ctl watch --interval 10 -s w' 'web1 web2'
expect 'gorvath-ctl start --i' ''
expect 'gorvath-ctl password store web1 --p' '--password-file --password-stdin'
expect 'gorvath-ctl password forget web1 --' '--help --services'
# The hostile file: only what a NAME or a group may be is offered, and nothing in it runs.
expect "gorvath-ctl -f $scratch/hostile -s " 'ok1'
expect "gorvath-ctl -f $scratch/hostile -g " 'g1'
expect "gorvath-ctl -f $scratch/hostile password store " 'ok1'
if [[ -e $marker ]]; then
    echo "FAIL: completing from the hostile services file ran a command in it"
    failures=$((failures + 1))
fi

# Every long option of --help is completed and described in the manual, and nothing else is.
help_options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
COMP_WORDS=(gorvath-ctl --)
COMP_CWORD=1
COMPREPLY=()
_gorvath_ctl
completed=$(printf '%s\n' "${COMPREPLY[@]}" | grep -- '^--' | sort -u)
described=$(grep -o -- '\*--[a-z][a-z-]*' "$manual" | tr -d '*' | sort -u)
for list in completed described; do
    if [[ ${!list} != "$help_options" ]]; then
        echo "FAIL: the options $list differ from --help's:"
        diff <(echo "$help_options") <(echo "${!list}") || true
        failures=$((failures + 1))
    fi
done

if ((failures != 0)); then
    exit 1
fi
echo "completion: all cases passed"
