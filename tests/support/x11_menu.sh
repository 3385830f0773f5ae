# Sourced by the test scripts that drive the client's menus from the keyboard on an X display
# ($DISPLAY, and $XAUTHORITY where the display needs it), with xdotool and xprop.

# Whether a menu is open on the display: a top-level window, mapped, that says it is a drop-down
# or a pop-up menu (as Qt's menus do).
x11_menu_open() {
    local window
    for window in $(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null); do
        if xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null |
            grep -qE '_NET_WM_WINDOW_TYPE_(DROPDOWN|POPUP)_MENU'; then
            return 0
        fi
    done
    return 1
}

# Opens a menu with key $1 (alt+f) and, once its window shows, presses key $2 in it: a key
# pressed before the menu is open would go to the window beneath. Fails when no menu shows
# within 10 seconds.
x11_choose_from_menu() {
    xdotool key "$1"
    for _ in $(seq 100); do
        if x11_menu_open; then
            xdotool key "$2"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
