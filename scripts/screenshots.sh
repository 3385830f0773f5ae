#!/usr/bin/env bash
# Starts the real client on a virtual display once in each language file and saves a
# screenshot of its window, one PNG a language named after its file (EN.png, ZH-CN.png, ...),
# to look at every caption as the user sees it: cut off, or drawn as empty boxes for want of
# a font. Fails when the client shows an error box instead of its window.
#
#   scripts/screenshots.sh CLIENT OUTPUT_FOLDER [LANGUAGE_FOLDER]
#
# The language folder is lang/ of this tree unless named. The client runs alone, without the
# advertisement pane's program beside it: the pane stays blank.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 CLIENT OUTPUT_FOLDER [LANGUAGE_FOLDER]" >&2
    exit 2
fi
client=$(realpath "$1")
out=$(realpath -m "$2")
languages=$(realpath "${3:-$(dirname "$0")/../lang}")

for tool in xvfb-run xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

# Everything below runs on a virtual display of its own. It must not reset when a client
# closes: between one language's client and the next none is connected, and a client that
# comes while the server resets finds no display.
if [ -z "${GV_SCREENSHOTS_ON_DISPLAY:-}" ]; then
    unset WAYLAND_DISPLAY
    exec env GV_SCREENSHOTS_ON_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
client_pid=""
cleanup() {
    if [ -n "$client_pid" ]; then
        kill "$client_pid" 2>/dev/null || true
        wait "$client_pid" 2>/dev/null || true
    fi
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

# The ids of the client's visible windows whose title is $1, exactly.
windows_titled() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$client_pid" --name . 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" != "$1" ] || echo "$id"
    done
}

shopt -s nullglob
files=()
for file in "$work"/folder/lang/*; do
    [ -f "$file" ] && files+=("$file")
done
if [ ${#files[@]} -eq 0 ]; then
    echo "screenshots: no language file in $languages" >&2
    exit 1
fi

failed=0
for file in "${files[@]}"; do
    name=$(basename "$file")
    # A preferences file of its own, naming this language.
    config=$work/config-$name
    mkdir -p "$config"
    printf '[LANGUAGE]\nuse=%s\n' "$name" >"$config/Orlenta.ini"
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
        import -window "$box" "$out/${name%.*}-error.png"
        failed=1
    elif [ -z "$window" ]; then
        echo "screenshots: $name: no window" >&2
        cat "$work/$name.log" >&2
        failed=1
    else
        # Drawn once the event loop has turned.
        sleep 0.5
        if [ -n "$(windows_titled 'Gorvath Varnholt Client')" ]; then
            echo "screenshots: $name: the client shows an error box" >&2
            failed=1
        fi
        import -window "$window" "$out/${name%.*}.png"
        echo "$out/${name%.*}.png"
    fi
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
done
exit "$failed"
