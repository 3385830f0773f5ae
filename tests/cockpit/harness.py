"""What the Cockpit page's tests, its screenshots and its benchmark share: a real cockpit-ws on
the loopback, a user of the test's own with a password, the page installed for that user, the
tool of the build under test where the page finds it, and Debian's Chromium logged in through
Cockpit's own login page, driven over WebDriver.

It runs as root inside a network and mount namespace of its own (run_in_namespace.sh): there
the loopback is the test's alone, so cockpit-ws takes its usual port 9090 without meeting
another test's, and the user, the tool and the page exist only for the processes of the test:

- the user is written into private copies of /etc/passwd, /etc/group and /etc/shadow, bound
  over the machine's for the namespace only, with a home on a tmpfs over /home, and logs in
  through Cockpit's PAM stack;
- the page is installed for that user in ~/.local/share/cockpit/gorvath, a copy of cockpit/,
  where Cockpit looks for a user's own packages;
- /usr/local is a fresh tmpfs: /usr/local/bin/gorvath-ctl runs the build's
  gorvath-ctl-tests-build (the tool as the tests build it, whose watch takes intervals under
  10 s) with the protocol's delays and the time it waits for an answer shortened; cockpit-ws hands the bridge its PATH, in which
  /usr/local/bin comes first, so the page's `gorvath-ctl` is that one. Nothing is installed on
  the machine;
- a system bus and the user's session bus of the namespace's own, as a machine with systemd has
  them: Cockpit's shell and its services page ask both, and a newer bridge that finds either
  missing ends the whole session.
"""

import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

# Where Debian puts cockpit-ws; a Cockpit built with another libexec folder has it there.
WS = next((p for p in ("/usr/lib/cockpit/cockpit-ws", "/usr/libexec/cockpit-ws") if os.path.exists(p)),
          "/usr/lib/cockpit/cockpit-ws")
PORT = 9090
# Newer Cockpit's cockpit-ws hands each login to cockpit-session through a socket that systemd
# listens on for it (cockpit-session.socket, one cockpit-session a connection on its standard
# input and output); older ones start cockpit-session themselves.
SESSION_UNIT = "/usr/lib/systemd/system/cockpit-session.socket"
SESSION_SOCKET = "/run/cockpit/session"
SESSION = next((p for p in ("/usr/lib/cockpit/cockpit-session", "/usr/libexec/cockpit-session")
                if os.path.exists(p)), "/usr/lib/cockpit/cockpit-session")
# Where the bridge looks for the system bus.
SYSTEM_BUS = "/run/dbus/system_bus_socket"
# The user's session bus: Debian's session.conf without its service folders and the
# administrator's additions, so that it starts nothing. Its policy is the whole of session.conf's:
# with less, the first page waits 25 s (D-Bus's time-out for an answer) before it shows.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{address}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# Where PAM's pam_env reads the variables it sets for every session.
PAM_ENV = "/etc/security/pam_env.conf"
USER = "gvpage"
PASSWORD = "Cockpit-login-4-gvpage"
DEMO_PASSWORD = "demo-pass-1"
PAGE_FRAME = "cockpit1:localhost/gorvath"
WAIT = 60


def log(*words):
    print(*words, flush=True)


def wait_for(condition, timeout=WAIT, what="a condition", interval=0.05):
    """Polls `condition` until it returns something true; raises AssertionError naming `what`."""
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except (StaleElementReferenceException, NoSuchElementException) as error:
            last_error = error
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


class Scratch:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="gv-cockpit-")
        # The user's home is below: they must pass through.
        os.chmod(self.path, 0o711)

    def file(self, name, content, mode=0o600):
        path = os.path.join(self.path, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(content)
        os.chmod(path, mode)
        return path

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def unused_id():
    taken = {p.pw_uid for p in pwd.getpwall()} | {p.pw_gid for p in pwd.getpwall()}
    for candidate in range(61000, 62000):
        if candidate not in taken:
            return candidate
    raise RuntimeError("no unused user id")


def sha512_crypt(password):
    """The password as /etc/shadow holds it, by the C library's crypt(3) through Perl, which every
    Debian system has (Python's own crypt module is gone from Debian 13's Python)."""
    salt = secrets.token_hex(8)
    done = subprocess.run(["perl", "-e", 'print crypt($ARGV[0], "\\$6\\$$ARGV[1]\\$")', password, salt],
                          capture_output=True, text=True, check=True)
    if not done.stdout.startswith("$6$"):
        raise RuntimeError("crypt(3) made no SHA-512 hash")
    return done.stdout


class TestUser:
    """A user that exists only in this mount namespace, with a password and a home."""

    def __init__(self, scratch):
        self.name = USER
        self.uid = self.gid = unused_id()
        # /home of the namespace is a tmpfs of its own: the user's home is where a user's is.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/home"], check=True)
        self.home = f"/home/{USER}"
        os.mkdir(self.home, 0o700)
        os.chown(self.home, self.uid, self.gid)
        hashed = sha512_crypt(PASSWORD)
        for name, line in (("passwd", f"{USER}:x:{self.uid}:{self.gid}:page test:{self.home}:/bin/sh"),
                           ("group", f"{USER}:x:{self.gid}:"),
                           ("shadow", f"{USER}:{hashed}:19000:0:99999:7:::")):
            with open(f"/etc/{name}", encoding="utf-8") as source:
                text = source.read()
            private = scratch.file(f"etc-{name}", text + ("" if text.endswith("\n") else "\n") + line + "\n",
                                   0o640 if name == "shadow" else 0o644)
            subprocess.run(["mount", "--bind", private, f"/etc/{name}"], check=True)
        self.config = os.path.join(self.home, ".config", "gorvath-client")
        self.services_file = os.path.join(self.config, "services")

    def make_folder(self, path, mode=0o700):
        parts = os.path.relpath(path, self.home).split(os.sep)
        current = self.home
        for part in parts:
            current = os.path.join(current, part)
            if not os.path.isdir(current):
                os.mkdir(current, mode)
                os.chown(current, self.uid, self.gid)

    def write(self, path, content, mode=0o600):
        """Writes a file of the user's, as the user would have."""
        self.make_folder(os.path.dirname(path))
        temporary = path + ".new"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write(content)
        os.chown(temporary, self.uid, self.gid)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
        return path

    def password_file(self):
        """The demo services' password in a file of the user's, for the password-file= of a
        services file's lines; returns its path."""
        return self.write(os.path.join(self.config, "fleet.pw"), DEMO_PASSWORD + "\n")

    def write_services(self, lines):
        return self.write(self.services_file, "".join(line + "\n" for line in lines), 0o644)

    def read(self, path):
        with open(path, encoding="utf-8") as source:
            return source.read()

    def run(self, args, input_text=None, check=True):
        """Runs a program as the user, in the user's home."""
        env = {"HOME": self.home, "PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C.UTF-8",
               "USER": self.name, "LOGNAME": self.name}
        return subprocess.run(["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "--"] + args,
                              input=input_text, capture_output=True, text=True, env=env, cwd=self.home,
                              check=check, timeout=120)


def install_tool(tool, delays="100,100", timeout="3"):
    """The build's tool as the page's gorvath-ctl, for this namespace only."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/usr/local"], check=True)
    os.makedirs("/usr/local/bin")
    os.makedirs("/usr/local/lib/gorvath-page-test")
    real = "/usr/local/lib/gorvath-page-test/gorvath-ctl"
    shutil.copy(tool, real)
    os.chmod(real, 0o755)
    wrapper = "/usr/local/bin/gorvath-ctl"
    with open(wrapper, "w", encoding="utf-8") as out:
        out.write(f'#!/bin/sh\nexec {real} --test-delays {delays} --timeout {timeout} "$@"\n')
    os.chmod(wrapper, 0o755)


def install_page(user, source):
    target = os.path.join(user.home, ".local", "share", "cockpit", "gorvath")
    user.make_folder(os.path.dirname(target), 0o755)
    shutil.copytree(source, target)
    for folder, _, files in os.walk(target):
        os.chown(folder, user.uid, user.gid)
        for name in files:
            os.chown(os.path.join(folder, name), user.uid, user.gid)
    return target


class Process:
    def __init__(self, args, log_path, **options):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True, **options)

    def text(self):
        with open(self.log_path, "rb") as source:
            return source.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def wait_port(port, timeout=30):
    def ready():
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", port)) == 0
    wait_for(ready, timeout, f"port {port}")


class DemoService:
    """gorvath-demo-service on a port it picks, holding `connections` clients at once."""

    def __init__(self, program, scratch, name, password=DEMO_PASSWORD, connections=64):
        self.password_file = scratch.file(f"{name}.password", password + "\n")
        self.process = Process([program, "--port", "0", "--advert-port", "0", "--password-file", self.password_file,
                                "--max-connections", str(connections), "--max-connections-per-peer", str(connections)],
                               os.path.join(scratch.path, f"{name}.log"))
        text = wait_for(lambda: "listening on 127.0.0.1:" in self.process.text() and self.process.text(), 30,
                        "the demo service to listen")
        self.port = int(text.split("listening on 127.0.0.1:")[1].split()[0].rstrip(",.;"))

    def stop(self):
        self.process.stop()


class Bench:
    """cockpit-ws, the user, the page, and a browser logged in: set up once, shared."""

    def __init__(self, tool, demo, page_source, width=1280, height=900, delays="100,100"):
        if os.geteuid() != 0:
            raise PermissionError("needs root, in a namespace of its own (run_in_namespace.sh)")
        self.scratch = Scratch()
        self.processes = []
        self.demo_program = demo
        self.tool = tool
        self.driver = None
        try:
            self.user = TestUser(self.scratch)
            install_tool(tool, delays)
            install_page(self.user, page_source)
            self.downloads = os.path.join(self.scratch.path, "downloads")
            os.mkdir(self.downloads)
            self.start_system_bus()
            self.start_session_bus()
            if os.path.exists(SESSION_UNIT):
                self.listen_for_sessions()
            self.ws = Process([WS, "--no-tls", "--address", "127.0.0.1", "--port", str(PORT)],
                              os.path.join(self.scratch.path, "cockpit-ws.log"))
            self.processes.append(self.ws)
            wait_port(PORT)
            self.base = f"http://127.0.0.1:{PORT}"
            self.start_browser(width, height)
            self.login()
        except BaseException:
            self.close()
            raise

    def start_system_bus(self):
        """A system bus of the namespace's own, as every machine that runs Cockpit has: the shell
        asks it for the host's name and the like, and a newer bridge that finds no bus there
        ends the whole session at the first such question. It is Debian's own system bus
        (its configuration, its user), on a /run/dbus of this mount namespace, with nothing on
        it but the bus itself."""
        os.makedirs("/run/dbus", exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run/dbus"], check=True)
        bus = Process(["dbus-daemon", "--system", "--nofork", "--nopidfile", "--nosyslog", "--print-address=1"],
                      os.path.join(self.scratch.path, "system-bus.log"))
        self.processes.append(bus)
        wait_for(lambda: "unix:path=" + SYSTEM_BUS in bus.text(), 30, "the system bus")

    def start_session_bus(self):
        """The user's own session bus, as a login on a machine with systemd has one (in
        $XDG_RUNTIME_DIR/bus, set by PAM): Cockpit's services page asks it for the user's units,
        and a newer bridge that finds none ends the whole session then too. The variable comes
        through PAM as on such a machine, from a private copy of pam_env.conf. The bus starts
        nothing for anyone (no keyring either: a password goes to its file, as on a server)."""
        user = self.user
        runtime = os.path.join(self.scratch.path, "runtime")
        os.mkdir(runtime, 0o700)
        os.chown(runtime, user.uid, user.gid)
        with open(PAM_ENV, encoding="utf-8") as source:
            text = source.read()
        private = self.scratch.file("pam_env.conf", text + ("" if text.endswith("\n") else "\n") +
                                    f"XDG_RUNTIME_DIR DEFAULT={runtime}\n", 0o644)
        subprocess.run(["mount", "--bind", private, PAM_ENV], check=True)
        address = "unix:path=" + os.path.join(runtime, "bus")
        config = self.scratch.file("session-bus.conf", SESSION_BUS_CONFIG.format(address=address), 0o644)
        bus = Process(["setpriv", f"--reuid={user.uid}", f"--regid={user.gid}", "--clear-groups", "--",
                       "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--nosyslog",
                       "--print-address=1"],
                      os.path.join(self.scratch.path, "session-bus.log"), cwd=user.home,
                      env={"HOME": user.home, "PATH": "/usr/bin:/bin", "USER": user.name, "LOGNAME": user.name,
                           "XDG_RUNTIME_DIR": runtime})
        self.processes.append(bus)
        wait_for(lambda: address in bus.text(), 30, "the session bus")

    def listen_for_sessions(self):
        """Listens where cockpit-ws looks for cockpit-session, as the socket unit would, with no
        systemd: on a /run/cockpit of this mount namespace's own."""
        os.makedirs("/run/cockpit", exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run/cockpit"], check=True)
        sessions = Process(["systemd-socket-activate", "--listen=" + SESSION_SOCKET, "--accept", "--inetd",
                            SESSION], os.path.join(self.scratch.path, "cockpit-session.log"))
        self.processes.append(sessions)
        wait_for(lambda: os.path.exists(SESSION_SOCKET), 30, "cockpit-session's socket")

    def demo(self, name, **options):
        service = DemoService(self.demo_program, self.scratch, name, **options)
        self.processes.append(service.process)
        return service

    def start_browser(self, width, height):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-extensions",
                         "--disable-dev-shm-usage", f"--window-size={width},{height}",
                         f"--user-data-dir={os.path.join(self.scratch.path, 'chromium')}"):
            options.add_argument(argument)
        # Chromium keeps its sandbox but as root, where it cannot have one.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        service = Service("/usr/bin/chromedriver")
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads})

    def login(self):
        d = self.driver
        d.get(self.base + "/")
        # The login page shows its form once its script has run.
        user = wait_for(lambda: (lambda e: e if e.is_displayed() and e.is_enabled() else None)(
            d.find_element(By.ID, "login-user-input")), what="Cockpit's login page")
        user.send_keys(USER)
        d.find_element(By.ID, "login-password-input").send_keys(PASSWORD)
        d.find_element(By.ID, "login-button").click()
        # Logged in once the shell shows a page of its own in a frame.
        wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "iframe[name^='cockpit1:']"), what="Cockpit's shell after the login")

    # The page

    def open_page(self, wait_rows=None):
        """Opens the page afresh in the shell and switches into its frame."""
        d = self.driver
        d.switch_to.default_content()
        d.get(self.base + "/gorvath")
        self.enter_page_frame()
        wait_for(lambda: d.find_element(By.ID, "fleet-count"), what="the page")
        wait_for(lambda: d.execute_script("return document.getElementById('gorvath').getAttribute('aria-busy') === 'false'"),
                 what="the services file read")
        if wait_rows is not None:
            wait_for(lambda: len(self.rows()) == wait_rows, what=f"{wait_rows} rows")

    def enter_page_frame(self):
        """Switches from wherever the driver is into the page's frame in the shell."""
        d = self.driver
        d.switch_to.default_content()
        frame = wait_for(lambda: self.check_session() or d.find_element(By.CSS_SELECTOR, f"iframe[name='{PAGE_FRAME}']"),
                         what="the page's frame")
        d.switch_to.frame(frame)

    def set_interval(self, seconds):
        """Sets the live view's interval as the user does, in the page's tool bar."""
        box = self.driver.find_element(By.CSS_SELECTOR, "input[type='number']")
        box.clear()
        box.send_keys(str(seconds))
        self.by_name("Set the interval").click()

    def check_session(self):
        """Fails at once when Cockpit shows its login page again: the session ended behind the
        test's back (its bridge gone), and every case would only wait for its page in vain. The
        message holds what the bridge and cockpit-ws said last."""
        if not self.driver.find_elements(By.ID, "login-user-input"):
            return None
        said = []
        for process in self.processes:
            if process is self.ws or process.log_path.endswith("cockpit-session.log"):
                said += process.text().splitlines()[-25:]
        raise AssertionError("Cockpit's session ended: it shows its login page again; the last words of "
                             "cockpit-ws and the bridge:\n" + "\n".join(said))

    def rows(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#fleet-table tbody tr")

    def row(self, label):
        return self.driver.find_element(By.CSS_SELECTOR, f"#fleet-table tbody tr[data-service='{label}']")

    def cell(self, label, column):
        return self.row(label).find_element(By.CSS_SELECTOR, f"[data-column='{column}']").text.strip()

    def wait_cell(self, label, column, wanted, timeout=WAIT):
        return wait_for(lambda: self.cell(label, column) == wanted, timeout,
                        f"{label}'s {column} to read {wanted!r} (it reads {self.safe_cell(label, column)!r})")

    def safe_cell(self, label, column):
        try:
            return self.cell(label, column)
        except Exception:  # noqa: BLE001 - only for the message
            return None

    def by_name(self, name, tag="button"):
        """The control whose accessible name is `name` (its aria-label, else its text)."""
        for node in self.driver.find_elements(By.CSS_SELECTOR, tag):
            if node.get_attribute("aria-label") == name or (not node.get_attribute("aria-label") and node.text.strip() == name):
                return node
        raise NoSuchElementException(name)

    def wait_name(self, name, tag="button"):
        return wait_for(lambda: self.by_name(name, tag), what=f"a {tag} named {name!r}")

    def dialog(self):
        return wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, "dialog[open]"), what="a dialog")

    def no_dialog(self):
        wait_for(lambda: not self.driver.find_elements(By.CSS_SELECTOR, "dialog[open]"), what="the dialog to close")

    def wait_text(self, text, where="body", timeout=WAIT):
        try:
            return wait_for(lambda: text in self.driver.find_element(By.CSS_SELECTOR, where).text, timeout,
                            f"the text {text!r} in {where}")
        except AssertionError as error:
            nodes = self.driver.find_elements(By.CSS_SELECTOR, where)
            raise AssertionError(f"{error}; it reads {nodes[0].text if nodes else None!r}") from None

    def screenshot(self, path):
        self.driver.switch_to.default_content()
        self.driver.save_screenshot(path)
        self.enter_page_frame()

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except WebDriverException:
                pass
            self.driver = None
        for process in reversed(self.processes):
            process.stop()
        self.processes = []
        # What the bridge still runs ends with the namespace's first process (run_in_namespace.sh).
        self.scratch.remove()
