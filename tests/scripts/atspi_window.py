"""The client's window as a screen reader reads it over the accessibility bus (AT-SPI).

Run inside a D-Bus session and on an X display of their own (accessibility_test.sh sets both
up): turns the bus's screen reader flag on, as a screen reader does, starts the client in each
shipped language, and reads the names and roles of its controls over the bus. The About box is
opened and the client closed through the menu items' actions, as a screen reader user would.

    atspi_window.py CLIENT WORK_FOLDER
"""

import collections
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

APPLICATION = "gorvath-client"
TITLE = "Gorvath Varnholt client version"
ABOUT_TITLE = "A propos"

# What each shipped language must make a screen reader say: the four boxes (Edit1, Edit2,
# Edit3, Edit6) with their roles, the buttons, the ten rules of every tab page, the tabs (also
# the five boxes on the left), the two other rules, the menus and their items.
LANGUAGES = {
    "EN.TXT": {
        "boxes": [("text", "Address:"), ("text", "Port:"), ("password text", "Password:"),
                  ("text", "Kick message:")],
        "buttons": ["Connect", "Disconnect", "Apply the rules", "Start the service",
                    "Stop the service"],
        "rules": ["Bad language", "Flooding", "Advertising", "Shouting (capital letters)",
                  "Colour codes", "Nickname changes", "Repeated messages",
                  "Private messages to the bot", "Join/part flood", "Clone connections"],
        "tabs": ["Guests", "Members", "Regulars", "Operators", "Admins"],
        "others": ["Keep statistics", "Log every kick"],
        "menus": {"File": ["Quit"], "Options": ["Language..."], "Help": ["About..."]},
        "quit": "Quit",
        "about": "About...",
    },
    "FR.txt": {
        "boxes": [("text", "Adresse :"), ("text", "Port :"), ("password text", "Mot de passe :"),
                  ("text", "Message d'expulsion :")],
        "buttons": ["Se connecter", "Se déconnecter", "Appliquer les règles",
                    "Démarrer le service", "Arrêter le service"],
        "rules": ["Grossièretés", "Flood", "Publicité", "Majuscules (cris)", "Codes de couleur",
                  "Changements de pseudo", "Messages répétés", "Messages privés au robot",
                  "Flood d'entrées et sorties", "Connexions clones"],
        "tabs": ["Invités", "Membres", "Habitués", "Opérateurs", "Admins"],
        "others": ["Tenir les statistiques", "Noter chaque expulsion"],
        "menus": {"Fichier": ["Quitter"], "Options": ["Langue..."], "Aide": ["À propos..."]},
        "quit": "Quitter",
        "about": "À propos...",
    },
}

# Generous bounds that tell a hang from a slow machine.
START_SECONDS = 60
CLOSE_SECONDS = 30

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def screen_reader_on():
    """What a screen reader does when it starts: applications then open their side of the
    accessibility bus."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def wait_for(find, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def application(process):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APPLICATION and app.get_process_id() == process.pid:
            return app
    return None


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


# The roles this test looks for, by the bus's own numbers: their names changed between AT-SPI
# versions ("push button" is "button" in Debian 13's).
ROLES = {
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_FILLER: "filler",
    pyatspi.ROLE_MENU_BAR: "menu bar",
    pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_PAGE_TAB: "page tab",
    pyatspi.ROLE_PASSWORD_TEXT: "password text",
    pyatspi.ROLE_POPUP_MENU: "popup menu",
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_TEXT: "text",
}


def role(accessible):
    return ROLES.get(accessible.getRole(), accessible.getRoleName())


def window(app, name):
    for child in app:
        if child is not None and child.name == name:
            return child
    return None


def press(item):
    action = item.queryAction()
    check(action.nActions > 0, "menu item %r has no action" % item.name)
    action.doAction(0)


def read_language(client, work, language):
    expected = LANGUAGES[language]
    folder = os.path.join(work, "folder")
    config = os.path.join(work, "config-" + language)
    os.makedirs(config, exist_ok=True)
    if language != "EN.TXT":
        with open(os.path.join(config, "Orlenta.ini"), "w", encoding="ascii") as ini:
            ini.write("[LANGUAGE]\nuse=%s\n" % language)
    environment = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([client], cwd=folder, env=environment)
    try:
        app = wait_for(lambda: application(process), START_SECONDS)
        check(app is not None, "%s: %s is not on the accessibility bus" % (language, APPLICATION))
        if app is None:
            return
        frame = wait_for(lambda: window(app, TITLE), START_SECONDS)
        check(frame is not None, "%s: no window %r" % (language, TITLE))
        if frame is None:
            return
        controls = list(descendants(frame))

        boxes = [(role(c), c.name) for c in controls if role(c) in ("text", "password text")]
        for box in boxes:
            print("%s: %s %r" % (language, box[0], box[1]), flush=True)
        check(boxes == expected["boxes"],
              "%s: the boxes read %r, not %r" % (language, boxes, expected["boxes"]))

        # Every control that takes the focus has a name. A filler (the tab control, which
        # hands its focus to its tabs) is no control.
        for control in controls:
            if control.getState().contains(pyatspi.STATE_FOCUSABLE) and role(control) != "filler":
                check(control.name != "", "%s: a %s has no name" % (language, role(control)))

        buttons = [c.name for c in controls if role(c) == "push button"]
        for name in expected["buttons"]:
            check(name in buttons, "%s: no push button %r among %r" % (language, name, buttons))
        check_boxes = collections.Counter(c.name for c in controls if role(c) == "check box")
        wanted = collections.Counter(expected["rules"] * 5 + expected["tabs"] + expected["others"])
        check(check_boxes == wanted,
              "%s: the check boxes read %r, not %r" % (language, check_boxes, wanted))
        tabs = [c.name for c in controls if role(c) == "page tab"]
        check(tabs == expected["tabs"], "%s: the tabs read %r" % (language, tabs))

        bar = [c for c in controls if role(c) == "menu bar"]
        check(len(bar) == 1, "%s: no menu bar" % language)
        menus = {}
        items = {}
        for menu in bar[0] if bar else []:
            menus[menu.name] = [i.name for i in descendants(menu) if role(i) == "menu item"]
            # The menu that opens is named as its entry in the bar.
            popups = [p.name for p in descendants(menu) if role(p) == "popup menu"]
            check(popups == [menu.name],
                  "%s: the menu under %r reads %r" % (language, menu.name, popups))
            for item in descendants(menu):
                if role(item) == "menu item":
                    items[item.name] = item
        check(menus == expected["menus"], "%s: the menus read %r" % (language, menus))

        # The About box, opened from its menu item: its OK button by its caption.
        about_item = items.get(expected["about"])
        if about_item is not None:
            press(about_item)
            about = wait_for(lambda: window(app, ABOUT_TITLE), START_SECONDS)
            check(about is not None, "%s: the About box did not open" % language)
            if about is not None:
                ok = [c for c in descendants(about) if role(c) == "push button"]
                check([c.name for c in ok] == ["OK"],
                      "%s: the About box's buttons read %r" % (language, [c.name for c in ok]))
                check(bool(ok) and ok[0].getState().contains(pyatspi.STATE_FOCUSABLE),
                      "%s: the About box's OK button cannot take the focus" % language)

        # Closed from its File menu, as the user would.
        quit_item = items.get(expected["quit"])
        check(quit_item is not None, "%s: no Quit item" % language)
        if quit_item is not None:
            press(quit_item)
            try:
                check(process.wait(CLOSE_SECONDS) == 0, "%s: the client failed" % language)
            except subprocess.TimeoutExpired:
                check(False, "%s: the client did not close from its menu" % language)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    client, work = sys.argv[1], sys.argv[2]
    screen_reader_on()
    for language in LANGUAGES:
        read_language(client, work, language)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
