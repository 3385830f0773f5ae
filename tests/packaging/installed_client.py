"""The installed client typed in a terminal, its window read over the accessibility bus.

Started in a folder without lang/, the client runs in the install's data folder and shows the
captions of the language remembered, with no error box; started in a folder with a lang/ of its
own, it stays there and shows that folder's captions. Run inside a D-Bus session and on an X
display of their own (check_installed_client.sh sets both up).

    installed_client.py CLIENT DATA_FOLDER WORK_FOLDER
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "scripts"))
import atspi_window as atspi  # noqa: E402

# The Connect button's entry of a language file.
CONNECT_ENTRY = 60


def with_entry(text, entry, caption):
    """A language file's bytes with entry `entry` reading `caption`: empty pieces take no
    number."""
    pieces = text.split(b";")
    number = -1
    for index, piece in enumerate(pieces):
        if piece != b"":
            number += 1
            if number == entry:
                pieces[index] = b"\r\n" + caption
                return b";".join(pieces)
    raise ValueError("no entry %d" % entry)


def windows(app):
    names = [w.name for w in app if w is not None]
    return names or None


def run_in(client, folder, config, case, expected_folder, expected_button):
    environment = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([client], cwd=folder, env=environment)
    try:
        app = atspi.wait_for(lambda: atspi.application(process), atspi.START_SECONDS)
        atspi.check(app is not None, "%s: the client is not on the accessibility bus" % case)
        if app is None:
            return
        # An error box at the start comes in place of the main window, until it is answered.
        shown = atspi.wait_for(lambda: windows(app), atspi.START_SECONDS) or []
        atspi.check(shown == [atspi.TITLE], "%s: the client shows %r, not its window alone" %
                    (case, shown))
        for name in shown:
            if name != atspi.TITLE:
                box = atspi.window(app, name)
                texts = [c.name for c in atspi.descendants(box) if c.name] if box else []
                print("%s: %r says %r" % (case, name, texts), flush=True)
        frame = atspi.window(app, atspi.TITLE)
        if frame is None:
            return
        ran_in = os.readlink("/proc/%d/cwd" % process.pid)
        atspi.check(ran_in == expected_folder,
                    "%s: the client runs in %s, not %s" % (case, ran_in, expected_folder))
        buttons = [c.name for c in atspi.descendants(frame) if atspi.role(c) == "push button"]
        print("%s: buttons %r" % (case, buttons), flush=True)
        atspi.check(expected_button in buttons,
                    "%s: no button %r among %r" % (case, expected_button, buttons))
    finally:
        process.kill()
        process.wait()


def main():
    client, data, work = sys.argv[1], sys.argv[2], sys.argv[3]
    atspi.screen_reader_on()

    # A terminal in an empty folder, French remembered: the installed French file.
    empty = os.path.join(work, "empty")
    french = os.path.join(work, "config-french")
    os.makedirs(empty)
    os.makedirs(french)
    with open(os.path.join(french, "Orlenta.ini"), "w", encoding="ascii") as ini:
        ini.write("[LANGUAGE]\nuse=FR.txt\n")
    run_in(client, empty, french, "empty folder", data, "Se connecter")

    # A folder with language files of its own: those, not the installed ones.
    own = os.path.join(work, "own")
    os.makedirs(os.path.join(own, "lang"))
    with open(os.path.join(data, "lang", "EN.TXT"), "rb") as installed:
        english = installed.read()
    with open(os.path.join(own, "lang", "EN.TXT"), "wb") as mine:
        mine.write(with_entry(english, CONNECT_ENTRY, b"Connect with mine"))
    fresh = os.path.join(work, "config-fresh")
    os.makedirs(fresh)
    run_in(client, own, fresh, "own lang/", own, "Connect with mine")

    if atspi.failures:
        print("%d failure(s)" % len(atspi.failures))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
