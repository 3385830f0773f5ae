#!/usr/bin/env bash
# Starts the real client on a virtual display once in each language file and saves a
# screenshot of its window, one PNG a language named after its file (EN.png, ZH-CN.png, ...),
# to look at every caption as the user sees it: cut off, or drawn as empty boxes for want of
# a font. Fails when the client shows an error box instead of its window.
#
#   scripts/screenshots.sh [--demo SERVICE] [--advert-port N] CLIENT OUTPUT_FOLDER
#                          [LANGUAGE_FOLDER [FILE...]]
#   scripts/screenshots.sh --docs BUILD_FOLDER
#
# The language folder is lang/ of this tree unless named, and every file in it unless some are
# named. Alone, the client runs without the advertisement pane's program beside it: the pane
# stays blank, and the window is as it opens.
#
#   --demo SERVICE   starts SERVICE, a gorvath-demo-service, on 127.0.0.1 with a fresh password
#                    and its advertisement page, and logs each client in to it (address, port
#                    and password typed, Connect pressed) before the screenshot, once the
#                    client has shown the rules and, in its pane, the page
#   --advert-port N  the page's port, 1280 by default, which the client must be built to show
#                    (-DADVERT_URL=http://127.0.0.1:N/pub.html, as scripts/run.sh builds
#                    build-run/); 0 picks a free one, which no client is built for: the pane
#                    then stays blank (the tests do so)
#   --docs BUILD     the pictures of docs/ (window-en.png, ...), made with BUILD's client and
#                    demo service as --demo makes them: BUILD must be built to show the page on
#                    port 1280, as scripts/run.sh builds build-run/
#
# The web engine will not run as root with its sandbox on, and the client keeps it on: as root,
# --demo and --docs refuse to run unless the sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1, as
# in the tests). Run them as an ordinary user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The languages of the pictures in docs/, and their names there: window-en.png, ...
docs_languages=(EN.TXT FR.txt JA.txt)

usage() {
    echo "usage: $0 [--demo SERVICE] [--advert-port N] CLIENT OUTPUT_FOLDER" \
        "[LANGUAGE_FOLDER [FILE...]]" >&2
    echo "       $0 --docs BUILD_FOLDER" >&2
    exit 2
}

# The options as given, for the run on the virtual display below.
arguments=("$@")
service=""
advert_port=1280
docs=""
while [ $# -gt 0 ]; do
    case "$1" in
    --demo) [ $# -ge 2 ] || usage; service=$(realpath "$2"); shift 2 ;;
    --advert-port)
        [ $# -ge 2 ] && [[ $2 =~ ^[0-9]{1,5}$ ]] && [ "$2" -le 65535 ] || usage
        advert_port=$2
        shift 2
        ;;
    --docs) [ $# -eq 2 ] || usage; docs=$(realpath "$2"); shift 2 ;;
    -*) usage ;;
    *) break ;;
    esac
done
if [ -n "$docs" ]; then
    [ -z "$service" ] || usage
    service=$docs/demo/gorvath-demo-service
    client=$(realpath "$docs/src/gorvath-client")
    out=$(realpath "$here/../docs")
    languages=$(realpath "$here/../lang")
    chosen=("${docs_languages[@]}")
else
    if [ $# -lt 2 ]; then
        usage
    fi
    client=$(realpath "$1")
    out=$(realpath -m "$2")
    languages=$(realpath "${3:-$here/../lang}")
    chosen=("${@:4}")
fi

for tool in xvfb-run xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ -n "$service" ] && [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
    echo "screenshots: as root, the client's pane stays blank (the web engine keeps its" \
        "sandbox): run this as an ordinary user" >&2
    exit 1
fi

# Everything below runs on a virtual display of its own. It must not reset when a client
# closes: between one language's client and the next none is connected, and a client that
# comes while the server resets finds no display.
if [ -z "${GV_SCREENSHOTS_ON_DISPLAY:-}" ]; then
    unset WAYLAND_DISPLAY
    exec env GV_SCREENSHOTS_ON_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" \
        "$0" "${arguments[@]}"
fi

work=$(mktemp -d)
client_pid=""
service_pid=""
cleanup() {
    local pid
    for pid in $client_pid $service_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$out" "$work/folder"
cp -r "$languages" "$work/folder/lang"
cp "$client" "$work/folder/gorvath-client"
export QT_QPA_PLATFORM=xcb
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
fi

# The demo service, with a password that only this run knows: in a file, never on a command
# line, which every user of the machine can read.
log=$work/service.log
password_file=$work/password
page_shown=""
if [ -n "$service" ]; then
    (umask 077 && head -c 9 /dev/urandom | base64 | tr -d '/+=\n' >"$password_file")
    "$service" --port 0 --advert-port "$advert_port" --password-file "$password_file" \
        >"$log" 2>&1 &
    service_pid=$!
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
        [ -z "$port" ] && kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        cat "$log" >&2
        echo "screenshots: the demo service did not start (is port $advert_port taken?)" >&2
        exit 1
    fi
    # The pane's page, where the client is built to show it: its program beside the client.
    if [ "$advert_port" -ne 0 ]; then
        page_shown=1
        cp "$(dirname "$client")/gorvath-advert-pane" "$work/folder/"
    fi
fi

# The ids of the client's visible windows whose title is $1, exactly.
windows_titled() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$client_pid" --name . 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" != "$1" ] || echo "$id"
    done
}

# Waits until the service's log has a line matching $2 after its first $1 lines; false after
# 30 seconds, or when the client has gone.
logged_since() {
    local _
    for _ in $(seq 300); do
        tail -n "+$(($1 + 1))" "$log" | grep -q -- "$2" && return 0
        kill -0 "$client_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Logs the client in to the demo service through its window, as a user does: the address box
# has the focus when the window opens, and Tab goes on to the port, the password and Connect.
log_in() {
    local window=$1 name=$2 before=$3
    xdotool windowfocus --sync "$window"
    xdotool type --delay 10 127.0.0.1
    xdotool key Tab
    xdotool type --delay 10 "$port"
    xdotool key Tab
    xdotool type --delay 10 --file "$password_file"
    xdotool key Tab space
    if ! logged_since "$before" '^[^ ]* -> #CONFIG:'; then
        echo "screenshots: $name: the client did not log in and fetch the rules" >&2
        return 1
    fi
    if [ -n "$page_shown" ] && ! logged_since "$before" ' http GET /pub\.html '; then
        echo "screenshots: $name: the pane did not ask for the demo's page: build the client" \
            "with -DADVERT_URL=http://127.0.0.1:$advert_port/pub.html" >&2
        return 1
    fi
}

shopt -s nullglob
files=()
if [ ${#chosen[@]} -gt 0 ]; then
    for name in "${chosen[@]}"; do
        files+=("$work/folder/lang/$name")
    done
else
    for file in "$work"/folder/lang/*; do
        [ -f "$file" ] && files+=("$file")
    done
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "screenshots: no language file in $languages" >&2
    exit 1
fi

failed=0
for file in "${files[@]}"; do
    name=$(basename "$file")
    if [ ! -f "$file" ]; then
        echo "screenshots: no language file $name in $languages" >&2
        failed=1
        continue
    fi
    picture=$out/${name%.*}.png
    if [ -n "$docs" ]; then
        picture=$out/window-$(tr '[:upper:]' '[:lower:]' <<<"${name%.*}").png
    fi
    # A preferences file of its own, naming this language.
    config=$work/config-$name
    mkdir -p "$config"
    printf '[LANGUAGE]\nuse=%s\n' "$name" >"$config/Orlenta.ini"
    before=0
    [ -z "$service" ] || before=$(wc -l <"$log")
    (cd "$work/folder" && XDG_CONFIG_HOME=$config exec ./gorvath-client) >"$work/$name.log" 2>&1 &
    client_pid=$!

    # The main window has a title of its own; an error box bears the application's, and one
    # at the start comes before the main window.
    window=""
    box=""
    for _ in $(seq 200); do
        kill -0 "$client_pid" 2>/dev/null || break
        window=$(windows_titled 'Gorvath Varnholt client version' | head -n 1)
        box=$(windows_titled 'Gorvath Varnholt Client' | head -n 1)
        [ -z "$window$box" ] || break
        sleep 0.1
    done
    if [ -n "$box" ]; then
        echo "screenshots: $name: the client shows an error box" >&2
        import -window "$box" "${picture%.png}-error.png"
        failed=1
    elif [ -z "$window" ]; then
        echo "screenshots: $name: no window" >&2
        cat "$work/$name.log" >&2
        failed=1
    elif [ -n "$service" ] && ! log_in "$window" "$name" "$before"; then
        cat "$work/$name.log" >&2
        failed=1
    else
        # Drawn once the event loop has turned; the pane's page once the engine has drawn it.
        sleep "$([ -n "$page_shown" ] && echo 2 || echo 0.5)"
        if [ -n "$(windows_titled 'Gorvath Varnholt Client')" ]; then
            echo "screenshots: $name: the client shows an error box" >&2
            failed=1
        fi
        import -window "$window" "$picture"
        echo "$picture"
    fi
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
done
exit "$failed"
