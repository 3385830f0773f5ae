"""The Cockpit page in Debian's Chromium, against a real cockpit-ws, logged in as a user of the
test's own through Cockpit's login page: the fleet table and each state, a change shown live,
start and stop with their confirmation, a failure of each kind, the rules editor, drift and
restore (and a file chosen after another), a backup, a tool's output too long to read, an inventory edit, a password set from the page that no process's argv ever
holds, hostile text shown as text, the keyboard alone, a phone's width and the dark theme.

One cockpit-ws, one browser and one login for every case (harness.Bench); each case writes the
services file it needs and opens the page afresh. Run as root through run_in_namespace.sh:
    run_in_namespace.sh /usr/bin/python3 page_test.py TOOL DEMO_SERVICE PAGE_FOLDER LANG_FILE
"""

import datetime
import json
import os
import re
import sys
import threading
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness
from harness import wait_for
from scripted import ScriptedService

ARGS = {}
# An element made of a service's or a file's markup in the open dialog; a closed one is gone.
MARKUP_IN_DIALOG = "dialog[open] img, dialog[open] script, dialog[open] b, dialog[open] i"
BENCH = None


def setUpModule():
    global BENCH
    BENCH = harness.Bench(ARGS["tool"], ARGS["demo"], ARGS["page"])


def tearDownModule():
    if BENCH is not None:
        BENCH.close()


def english_captions(path):
    """The entries of the English language file, by number, as the window shows them: without
    the "&" that marks an access key."""
    with open(path, "rb") as source:
        text = source.read().decode("cp1252")
    return [re.sub(r"&(.)", r"\1", entry.strip("\r\n")) for entry in text.split(";")]


class PageTest(unittest.TestCase):
    """Each case: a fleet of its own in the services file, and the page opened on it."""

    def setUp(self):
        self.b = BENCH
        self.d = BENCH.driver
        self.user = BENCH.user
        self.services = []
        self.password_file = self.user.password_file()
        self.wrong_password = self.user.write(os.path.join(self.user.config, "wrong.pw"), "not-the-password\n")
        # Cockpit's light theme and a desktop's width unless a case says otherwise.
        self.d.switch_to.default_content()
        self.d.execute_script("localStorage.removeItem('shell:style')")

    def tearDown(self):
        for service in self.services:
            service.stop()
        self.d.switch_to.default_content()

    def scripted(self, **options):
        service = ScriptedService(password=harness.DEMO_PASSWORD, **options)
        self.services.append(service)
        return service

    def demo(self, name):
        return self.b.demo(name)

    def fleet(self, lines, rows=None):
        self.user.write_services(lines)
        self.b.open_page(wait_rows=rows if rows is not None else sum(1 for l in lines if l.strip() and not l.lstrip().startswith("#")))

    def line(self, name, address, words=""):
        return f"{name}={address} password-file={self.password_file} {words}".rstrip()

    def ctl(self, *args, input_text=None):
        """The tool as the user runs it, to change or read a service behind the page's back."""
        return self.user.run(["gorvath-ctl", *args], input_text=input_text, check=False)

    def wait_answered(self, *labels):
        for label in labels:
            wait_for(lambda label=label: self.b.cell(label, "answer") not in ("waiting", ""),
                     what=f"{label} to have an answer")

    def focused_name(self):
        """The focused control's accessible name: its aria-label, else its label's text, else its
        own text."""
        return self.d.execute_script(
            "const e = document.activeElement; if (!e) return '';"
            "if (e.getAttribute('aria-label')) return e.getAttribute('aria-label');"
            "if (e.labels && e.labels.length) return e.labels[0].textContent.trim();"
            "return e.textContent.trim();")

    # The table

    def test_table_shows_every_state_and_failure_kind(self):
        running = self.demo("running")
        stopped = self.demo("stopped")
        silent = self.scripted(answers=False)
        garbled = self.scripted(garbled=True)
        self.assertEqual(self.ctl("-s", f"127.0.0.1:{running.port}", "--password-file", self.password_file, "start").returncode, 0)
        self.fleet([
            "# every state, every failure",
            self.line("run1", f"127.0.0.1:{running.port}", "group=eu,prod"),
            self.line("stop1", f"127.0.0.1:{stopped.port}", "group=eu"),
            f"refused1=127.0.0.1:{running.port} password-file={self.wrong_password} group=us",
            self.line("gone1", "127.0.0.1:1", "group=us"),
            self.line("silent1", silent.address),
            self.line("garbled1", garbled.address),
        ])
        self.wait_answered("run1", "stop1", "refused1", "gone1", "silent1", "garbled1")
        b = self.b
        self.assertEqual((b.cell("run1", "answer"), b.cell("run1", "state")), ("answered", "running"))
        self.assertEqual((b.cell("stop1", "answer"), b.cell("stop1", "state")), ("answered", "stopped"))
        self.assertEqual(b.cell("run1", "groups"), "eu, prod")
        self.assertEqual(b.cell("run1", "address"), f"127.0.0.1:{running.port}")
        self.assertNotEqual(b.cell("run1", "time"), "never")
        # The failure's kind in the tool's words, and its message.
        self.assertEqual(b.cell("refused1", "answer"), "refused")
        self.assertEqual(b.cell("gone1", "answer"), "unreachable")
        self.assertIn("refused", b.cell("gone1", "message").lower())
        self.assertEqual(b.cell("silent1", "answer"), "timed out")
        self.assertEqual(b.cell("garbled1", "answer"), "bad configuration")
        self.assertEqual(b.cell("gone1", "time"), "never")
        b.wait_text("6 services, 4 down, 1 stopped, 0 drifted", "#fleet-count")
        # A real table: a header cell for every column, and one a row, the service's name.
        headers = [th.text.strip() for th in self.d.find_elements(By.CSS_SELECTOR, "#fleet-table thead th[scope='col']")]
        self.assertEqual(headers[1:], ["Service", "Address", "Groups", "Answer", "Message", "State", "Rules",
                                       "Last answer", "Last action", "Actions"])
        names = [th.text for th in self.d.find_elements(By.CSS_SELECTOR, "#fleet-table tbody th[scope='row']")]
        self.assertEqual(names, ["run1", "stop1", "refused1", "gone1", "silent1", "garbled1"])
        # The service's garbled text came in as text, quoted in the message: no element of it.
        self.assertIn("<b>x</b>", b.cell("garbled1", "message"))
        self.assertEqual(self.d.find_elements(By.CSS_SELECTOR, "#fleet-table b"), [])

    def test_filter_sort_and_count(self):
        demo = self.demo("filtered")
        address = f"127.0.0.1:{demo.port}"
        self.fleet([self.line("eu1", address, "group=eu"), self.line("eu2", address, "group=eu"),
                    self.line("web1", address, "group=web"), self.line("us1", address, "group=us")])
        self.wait_answered("eu1", "eu2", "web1", "us1")
        shown = lambda: [tr.get_attribute("data-service") for tr in self.b.rows() if tr.is_displayed()]
        name = self.d.find_element(By.CSS_SELECTOR, "input[type='search']")
        name.send_keys("eu*")
        wait_for(lambda: shown() == ["eu1", "eu2"], what="the pattern's rows")
        self.b.wait_text("4 services, 0 down, 4 stopped, 0 drifted; 2 shown", "#fleet-count")
        name.send_keys(Keys.CONTROL, "a")
        name.send_keys(Keys.DELETE)
        wait_for(lambda: len(shown()) == 4, what="every row again")
        group = self.d.find_element(By.CSS_SELECTOR, "select")
        options = [o.text for o in group.find_elements(By.TAG_NAME, "option")]
        self.assertEqual(options, ["All groups", "eu", "us", "web"])
        group.find_element(By.CSS_SELECTOR, "option[value='web']").click()
        wait_for(lambda: shown() == ["web1"], what="the group's rows")
        group.find_element(By.CSS_SELECTOR, "option[value='']").click()
        self.b.by_name("Sort by Service").click()
        wait_for(lambda: shown() == ["eu1", "eu2", "us1", "web1"], what="rows sorted by name")
        self.b.by_name("Sort by Service").click()
        wait_for(lambda: shown() == ["web1", "us1", "eu2", "eu1"], what="rows sorted the other way")
        th = self.d.find_element(By.CSS_SELECTOR, "th[data-column='service']")
        self.assertEqual(th.get_attribute("aria-sort"), "descending")

    def test_a_change_is_shown_live(self):
        demo = self.demo("live")
        address = f"127.0.0.1:{demo.port}"
        self.fleet([self.line("live1", address)])
        self.wait_answered("live1")
        self.assertEqual(self.b.cell("live1", "state"), "stopped")
        # An interval out of the tool's range is the tool's to refuse, in its words.
        self.b.set_interval(0.01)
        self.b.wait_text("--interval needs a number of seconds from 0.1 to 86400", ".gv-alerts")
        self.b.set_interval(0.5)
        wait_for(lambda: "--interval" not in self.d.find_element(By.CSS_SELECTOR, ".gv-alerts").text,
                 what="the alert to go once the live view runs again")
        marker = self.d.execute_script("return document.querySelector('tr[data-service=live1]').dataset.marker = 'same'")
        # Started behind the page's back: the row changes, in place, without a reload.
        self.assertEqual(self.ctl("-s", "live1", "start").returncode, 0)
        self.b.wait_cell("live1", "state", "running")
        self.assertEqual(self.d.execute_script("return document.querySelector('tr[data-service=live1]').dataset.marker"), marker)
        self.b.wait_text("1 services, 0 down, 0 stopped, 0 drifted", "#fleet-count")

    # Actions

    def test_start_and_stop_ask_first_and_say_what_each_did(self):
        demo = self.demo("actions")
        stubborn = self.scripted(obeys=False)
        address = f"127.0.0.1:{demo.port}"
        self.fleet([self.line("eu1", address), self.line("stuck1", stubborn.address)])
        self.wait_answered("eu1", "stuck1")
        start = self.b.by_name("Start eu1")
        start.click()
        dialog = self.b.dialog()
        self.assertEqual(dialog.get_attribute("role"), "dialog")
        self.assertEqual(dialog.get_attribute("aria-modal"), "true")
        self.assertIn("eu1: will be started", dialog.text)
        # The confirming button names the action; Escape leaves, and the focus comes back.
        self.assertEqual(self.focused_name(), "Start eu1")
        self.assertIsNotNone(self.b.by_name("Start eu1", "dialog[open] button"))
        dialog.send_keys(Keys.ESCAPE)
        self.b.no_dialog()
        self.assertEqual(self.focused_name(), "Start eu1")
        self.assertEqual(self.b.cell("eu1", "state"), "stopped")
        self.assertNotIn("#CMD:START", "".join(stubborn.received))

        start.click()
        self.b.dialog()
        self.b.by_name("Start eu1", "dialog[open] button").click()
        self.b.no_dialog()
        self.b.wait_cell("eu1", "result", "started")
        self.assertEqual(self.b.cell("eu1", "state"), "running")

        # Both selected: one runs already, one will not start.
        for label in ("eu1", "stuck1"):
            self.b.by_name(f"Select {label}", "input").click()
        self.b.by_name("Start selected").click()
        dialog = self.b.dialog()
        self.assertIn("eu1: runs already; nothing is sent", dialog.text)
        self.assertIn("stuck1: will be started", dialog.text)
        self.b.by_name("Start 2 services", "dialog[open] button").click()
        self.b.no_dialog()
        self.b.wait_cell("eu1", "result", "already running")
        wait_for(lambda: self.b.cell("stuck1", "result").startswith("failed: not verified"), what="stuck1's failure")
        self.assertEqual(self.d.find_element(By.CSS_SELECTOR, "tr[data-service=stuck1]").get_attribute("data-result"), "failed")

        self.b.by_name("Stop eu1").click()
        dialog = self.b.dialog()
        self.assertIn("eu1: will be stopped", dialog.text)
        self.b.by_name("Stop eu1", "dialog[open] button").click()
        self.b.wait_cell("eu1", "result", "stopped")
        self.b.wait_cell("eu1", "state", "stopped")

    # Rules

    def test_rules_editor_groups_the_57_fields_previews_and_applies(self):
        service = self.scripted(free_text="Bienvenue")
        service.flags[3] = "1"
        service.flags[20] = "1"
        self.fleet([self.line("eu1", service.address)])
        self.wait_answered("eu1")
        self.b.by_name("Rules of eu1").click()
        dialog = self.b.dialog()
        wait_for(lambda: len(dialog.find_elements(By.CSS_SELECTOR, "input[type='checkbox'][data-field]")) == 57,
                 what="the 57 fields")
        # Grouped and captioned as the window does it, from the shipped English file.
        en = english_captions(ARGS["lang"])
        legends = [l.text for l in dialog.find_elements(By.TAG_NAME, "legend")]
        self.assertEqual(legends, en[48:53] + [en[55], en[14]])
        names = en[16:26]
        for page, first in enumerate([0, 17, 27, 37, 47]):
            for row in range(10):
                box = dialog.find_element(By.CSS_SELECTOR, f"input[data-field='{first + row}']")
                label = dialog.find_element(By.CSS_SELECTOR, f"label[for='{box.get_attribute('id')}']")
                self.assertEqual(label.text, names[row])
                # Pages 2 to 5 are the service's own: shown, never sent.
                self.assertEqual(box.is_enabled(), page == 0)
        for field, caption in ((10, en[27]), (16, en[56]), *((11 + i, en[48 + i]) for i in range(5))):
            box = dialog.find_element(By.CSS_SELECTOR, f"input[data-field='{field}']")
            self.assertEqual(dialog.find_element(By.CSS_SELECTOR, f"label[for='{box.get_attribute('id')}']").text, caption)
        free = dialog.find_element(By.CSS_SELECTOR, "input[data-field='freeText']")
        self.assertEqual(dialog.find_element(By.CSS_SELECTOR, f"label[for='{free.get_attribute('id')}']").text, en[26])
        self.assertEqual(free.get_attribute("value"), "Bienvenue")
        self.assertTrue(dialog.find_element(By.CSS_SELECTOR, "input[data-field='3']").is_selected())
        self.assertTrue(dialog.find_element(By.CSS_SELECTOR, "input[data-field='20']").is_selected())

        dialog.find_element(By.CSS_SELECTOR, "input[data-field='0']").click()
        free.clear()
        free.send_keys("Au revoir")
        self.b.by_name("Preview the differences", "dialog[open] button").click()
        self.b.wait_text("What would change", "dialog[open]")
        text = self.b.dialog().text
        self.assertIn("Guests: Bad language: off → on", text)
        self.assertIn("Other rules: Kick message: Bienvenue → Au revoir", text)
        self.assertFalse(any(m.startswith("#CONFIGSAV:") for m in service.received))

        self.b.by_name("Apply the rules", "dialog[open] button").click()
        self.b.wait_text("The rules of eu1 were applied and read back.", "dialog[open]")
        self.assertEqual(service.flags[0], "1")
        self.assertEqual(service.free_text, "Au revoir")
        self.b.by_name("Close", "dialog[open] button").click()
        self.b.no_dialog()
        self.b.wait_cell("eu1", "result", "rules applied")
        self.assertEqual(self.focused_name(), "Rules of eu1")

        # A free text the tool cannot send is its error, in the dialog; nothing is sent.
        self.b.by_name("Rules of eu1").click()
        dialog = self.b.dialog()
        free = wait_for(lambda: dialog.find_element(By.CSS_SELECTOR, "input[data-field='freeText']"), what="the free text")
        free.clear()
        free.send_keys("with a # in it")
        sent = len(service.received)
        self.b.by_name("Apply the rules", "dialog[open] button").click()
        self.b.wait_text("#", "dialog[open] .gv-dialog-problem")
        self.assertEqual([m for m in service.received[sent:] if m.startswith("#CONFIGSAV:")], [])
        dialog.send_keys(Keys.ESCAPE)
        self.b.no_dialog()

    def test_markup_and_script_from_outside_are_text(self):
        hostile = '<img src=x onerror="window.gvInjected=1"><script>window.gvInjected=2</script><b>bold</b>'
        service = self.scripted(free_text=hostile)
        self.fleet([self.line("eu1", service.address)])
        self.wait_answered("eu1")
        self.b.by_name("Rules of eu1").click()
        dialog = self.b.dialog()
        free = wait_for(lambda: dialog.find_element(By.CSS_SELECTOR, "input[data-field='freeText']"), what="the free text")
        self.assertEqual(free.get_attribute("value"), hostile)
        free.clear()
        free.send_keys("plain")
        self.b.by_name("Preview the differences", "dialog[open] button").click()
        self.b.wait_text("What would change", "dialog[open]")
        self.assertIn(hostile, self.b.dialog().text)
        self.assertEqual(self.d.find_elements(By.CSS_SELECTOR, MARKUP_IN_DIALOG), [])
        dialog.send_keys(Keys.ESCAPE)
        self.b.no_dialog()

        # The same text in a file uploaded to compare with: its drift shows it as text too.
        upload = os.path.join(self.b.scratch.path, "hostile.json")
        with open(upload, "w", encoding="utf-8") as out:
            out.write(json.dumps({"service": "eu1", "flags": [0] * 57,
                                  "freeText": "<i>file</i><img src=y onerror=\"window.gvInjected=3\">"}) + "\n")
        self.choose_desired(upload=upload)
        wait_for(lambda: self.b.cell("eu1", "rules").startswith("drifted: 1 fields"), what="eu1's drift")
        self.b.by_name("Differences of eu1").click()
        text = self.b.dialog().text
        self.assertIn(hostile, text)
        self.assertIn("<i>file</i>", text)
        self.assertEqual(self.d.find_elements(By.CSS_SELECTOR, MARKUP_IN_DIALOG), [])
        self.b.dialog().send_keys(Keys.ESCAPE)
        self.b.no_dialog()
        self.assertIsNone(self.d.execute_script("return window.gvInjected"))
        self.assertEqual(self.d.find_elements(By.CSS_SELECTOR, "main img, main script, main b, main i"), [])

    # Backup, drift, restore

    def choose_desired(self, path=None, upload=None):
        self.b.by_name("Compare with…").click()
        dialog = self.b.dialog()
        if path:
            dialog.find_element(By.CSS_SELECTOR, "input[type='radio'][value='path']").click()
            # The path of the file chosen before stands in it.
            box = dialog.find_element(By.CSS_SELECTOR, "input[type='text']")
            box.clear()
            box.send_keys(path)
        else:
            dialog.find_element(By.CSS_SELECTOR, "input[type='radio'][value='upload']").click()
            dialog.find_element(By.CSS_SELECTOR, "input[type='file']").send_keys(upload)
        self.b.by_name("Compare", "dialog[open] button").click()
        self.b.no_dialog()

    def test_backup_drift_and_restore(self):
        first = self.scripted(free_text="one")
        second = self.scripted(free_text="two")
        self.fleet(["# two services", self.line("eu1", first.address), self.line("eu2", second.address)])
        self.wait_answered("eu1", "eu2")

        self.b.by_name("Download a backup").click()
        name = f"gorvath-backup-{datetime.date.today().isoformat()}.json"
        path = os.path.join(self.b.downloads, name)
        wait_for(lambda: os.path.exists(path) and self.user.read(path).count("\n") == 2, what=f"the backup {name}")
        backup = [json.loads(line) for line in self.user.read(path).splitlines()]
        self.assertEqual([(b["service"], b["freeText"]) for b in backup], [("eu1", "one"), ("eu2", "two")])
        self.b.wait_text(f"Backup of 2 services downloaded as {name}.", ".gv-alerts")

        # The services drift from the backup; the page shows which, field by field.
        first.flags[2] = "1"
        first.free_text = "changed"
        with open(path, encoding="utf-8") as source:
            desired = self.user.write(os.path.join(self.user.home, "rules.json"), source.read())
        self.choose_desired(path=desired)
        wait_for(lambda: self.b.cell("eu1", "rules").startswith("drifted: 2 fields"), what="eu1's drift")
        self.b.wait_cell("eu2", "rules", "match")
        self.b.wait_text("2 services, 0 down, 2 stopped, 1 drifted", "#fleet-count")
        self.assertIn(f"Comparing with {desired}", self.d.find_element(By.ID, "desired-line").text)
        self.b.by_name("Differences of eu1").click()
        text = self.b.dialog().text
        self.assertIn("Guests: Advertising: the service has on, the file off", text)
        self.assertIn('Other rules: Kick message: the service has "changed", the file "one"', text)
        self.b.dialog().send_keys(Keys.ESCAPE)
        self.b.no_dialog()

        # Restored after a preview: eu1 alone, as selected.
        self.b.by_name("Select eu1", "input").click()
        self.b.by_name("Restore selected").click()
        self.b.wait_text("eu1: 2 fields would change", "dialog[open]")
        self.assertFalse(any(m.startswith("#CONFIGSAV:") for m in first.received + second.received))
        self.b.by_name("Restore eu1", "dialog[open] button").click()
        self.b.no_dialog()
        self.b.wait_cell("eu1", "result", "rules applied")
        self.b.wait_cell("eu1", "rules", "match")
        self.assertEqual((first.flags[2], first.free_text), ("0", "one"))
        self.assertFalse(any(m.startswith("#CONFIGSAV:") for m in second.received))
        self.b.wait_text("2 services, 0 down, 2 stopped, 0 drifted", "#fleet-count")

    def test_a_new_file_forgets_what_the_one_before_said(self):
        services = [self.scripted(free_text="one"), self.scripted(free_text="two"), self.scripted(free_text="three")]
        self.fleet([self.line(f"eu{i + 1}", s.address) for i, s in enumerate(services)])
        self.wait_answered("eu1", "eu2", "eu3")
        rules = lambda service, text: json.dumps({"service": service, "flags": [0] * 57, "freeText": text}) + "\n"
        every = self.user.write(os.path.join(self.user.home, "every.json"),
                                rules("eu1", "other") + rules("eu2", "two") + rules("eu3", "three"))
        self.choose_desired(path=every)
        wait_for(lambda: self.b.cell("eu1", "rules").startswith("drifted: 1 fields"), what="eu1's drift")
        self.b.wait_cell("eu2", "rules", "match")
        self.b.wait_text("3 services, 0 down, 3 stopped, 1 drifted", "#fleet-count")

        # A file without eu1: it is compared with nothing now, and no longer counted drifted.
        others = self.user.write(os.path.join(self.user.home, "others.json"), rules("eu2", "two") + rules("eu3", "three"))
        self.choose_desired(path=others)
        self.assertIn(f"Comparing with {others}", self.d.find_element(By.ID, "desired-line").text)
        self.b.wait_cell("eu1", "rules", "—")
        self.b.wait_cell("eu2", "rules", "match")
        self.b.wait_text("3 services, 0 down, 3 stopped, 0 drifted", "#fleet-count")
        self.assertTrue(self.b.by_name("Differences of eu1").get_attribute("hidden"))

        # A file that is not there is said so in the dialog, in the page's words; the one chosen stays.
        missing = os.path.join(self.user.home, "missing.json")
        self.b.by_name("Compare with…").click()
        dialog = self.b.dialog()
        box = dialog.find_element(By.CSS_SELECTOR, "input[type='text']")
        box.clear()
        box.send_keys(missing)
        self.b.by_name("Compare", "dialog[open] button").click()
        self.b.wait_text(f"There is no file {missing}.", "dialog[open] .gv-dialog-problem")
        self.assertNotIn("gorvath-ctl", dialog.find_element(By.CSS_SELECTOR, ".gv-dialog-problem").text)
        dialog.send_keys(Keys.ESCAPE)
        self.b.no_dialog()
        self.assertIn(f"Comparing with {others}", self.d.find_element(By.ID, "desired-line").text)

        # Back to the first, then a file for no service of the fleet: nothing is compared.
        self.choose_desired(path=every)
        wait_for(lambda: self.b.cell("eu1", "rules").startswith("drifted: 1 fields"), what="eu1's drift again")
        nobody = self.user.write(os.path.join(self.user.home, "nobody.json"), rules("us8", "x") + rules("us9", "y"))
        self.choose_desired(path=nobody)
        self.assertIn(f"Comparing with {nobody}", self.d.find_element(By.ID, "desired-line").text)
        for label in ("eu1", "eu2", "eu3"):
            self.b.wait_cell(label, "rules", "—")
        self.b.wait_text("3 services, 0 down, 3 stopped, 0 drifted", "#fleet-count")

    # Inventory

    def test_inventory_add_change_and_remove_keep_the_file_as_written(self):
        demo = self.demo("inventory")
        address = f"127.0.0.1:{demo.port}"
        self.fleet(["# our fleet", self.line("eu1", address, "group=eu") + "   # first", "",
                    "# the second", self.line("eu2", address, "group=eu")])
        self.wait_answered("eu1", "eu2")

        self.b.by_name("Add a service").click()
        dialog = self.b.dialog()
        self.assertEqual(self.d.execute_script("return document.activeElement.dataset.field"), "name")
        fields = {f.get_attribute("data-field"): f for f in dialog.find_elements(By.CSS_SELECTOR, "input[data-field]")}
        fields["name"].send_keys("us1")
        fields["address"].send_keys("127.0.0.1")
        fields["port"].clear()
        fields["port"].send_keys("70000")
        self.b.by_name("Add the service", "dialog[open] button").click()
        # The tool's own words for what it would refuse; the file is left as it was.
        self.b.wait_text("70000", "dialog[open] .gv-dialog-problem")
        before = self.user.read(self.user.services_file)
        # A field is one word: no second service, and no password-file=, can come in through it.
        fields["address"].send_keys(" password-file=/etc/shadow")
        self.b.by_name("Add the service", "dialog[open] button").click()
        self.b.wait_text("one word each", "dialog[open] .gv-dialog-problem")
        self.assertEqual(self.user.read(self.user.services_file), before)
        fields["address"].clear()
        fields["address"].send_keys("127.0.0.1")
        fields["port"].clear()
        fields["port"].send_keys(str(demo.port))
        fields["groups"].send_keys("us, eu")
        self.b.by_name("Add the service", "dialog[open] button").click()
        self.b.no_dialog()
        wait_for(lambda: len(self.b.rows()) == 3, what="the new row")
        self.b.wait_cell("us1", "groups", "us, eu")
        self.assertEqual(self.user.read(self.user.services_file), before + f"us1=127.0.0.1:{demo.port} group=us,eu\n")

        self.b.by_name("Change eu1").click()
        dialog = self.b.dialog()
        groups = dialog.find_element(By.CSS_SELECTOR, "input[data-field='groups']")
        groups.clear()
        groups.send_keys("eu,prod")
        self.b.by_name("Save", "dialog[open] button").click()
        self.b.no_dialog()
        self.b.wait_cell("eu1", "groups", "eu, prod")
        self.b.by_name("Remove eu2").click()
        self.b.by_name("Remove eu2", "dialog[open] button").click()
        self.b.no_dialog()
        wait_for(lambda: len(self.b.rows()) == 2, what="eu2's row to go")
        self.assertEqual(self.user.read(self.user.services_file),
                         f"# our fleet\neu1=127.0.0.1:{demo.port} group=eu,prod password-file={self.password_file}   # first\n"
                         f"\n# the second\nus1=127.0.0.1:{demo.port} group=us,eu\n")
        # Replaced as the tool trusts it: the user's, writable by them alone.
        status = os.stat(self.user.services_file)
        self.assertEqual(status.st_uid, self.user.uid)
        self.assertEqual(status.st_mode & 0o022, 0)
        self.assertEqual(self.ctl("inventory", "check").returncode, 0)

    def test_lines_patterns_and_rules_files_as_the_tool_reads_them(self):
        """The page's own reading of a services file's lines, of a name pattern and of a backup,
        case by case, in the page's frame."""
        self.fleet([self.line("eu1", "127.0.0.1:1")])
        results = self.d.execute_async_script(r"""
            const done = arguments[arguments.length - 1];
            Promise.all([import('./services_file.js'), import('./fleet.js'), import('./drift.js')]).then(([f, fleet, drift]) => {
                const fields = { name: 'eu1', address: '10.0.0.2', port: '1300', groups: ['b', 'c'] };
                const matcher = p => ['eu1', 'eu12', 'web1', 'web2', 'x[1]'].filter(fleet.patternMatcher(p));
                const backup = '{"service": "eu1", "flags": []}\n{"service": "eu2", "flags": []}\nnot json\n';
                done({
                    changed: f.changeLine('# c\n  eu1 = 10.0.0.1 group=a password-file=~/p expect=running   # keep\n', 2, fields),
                    crlf: f.changeLine('eu1=10.0.0.1\r\nus1=10.0.0.3\r\n', 1, { ...fields, port: '1200', groups: [] }),
                    unnamed: f.changeLine('10.0.0.1:1300 # x', 1, { ...fields, name: '' }),
                    added: f.addLine('# only a comment', fields),
                    addedToNothing: f.addLine('', { ...fields, groups: [] }),
                    removed: f.removeLine('# a\neu1=10.0.0.1\n# b\n', 2),
                    stillThere: [f.lineNames('x\neu1 = 10.0.0.1\n', 2, { named: true, label: 'eu1' }),
                                 f.lineNames('eu10=10.0.0.1\n', 1, { named: true, label: 'eu1' }),
                                 f.lineNames('10.0.0.1 # z\n', 1, { named: false, address: '10.0.0.1', port: 1200 })],
                    words: ['eu1', 'a b', 'a#b', 'x=y'].map(f.oneWord),
                    patterns: ['eu*', 'web[12]', 'eu?', '1', 'x[1]', '[!w]*'].map(matcher),
                    chosen: drift.desiredFor(backup, [{ label: 'eu2' }]),
                    single: drift.desiredFor('{"flags": []}', [{ label: 'eu2' }]).text,
                });
            }, error => done({ error: String(error) }));""")
        self.assertNotIn("error", results, results.get("error"))
        self.assertEqual(results["changed"],
                         "# c\n  eu1=10.0.0.2:1300 group=b,c password-file=~/p expect=running   # keep\n")
        self.assertEqual(results["crlf"], "eu1=10.0.0.2\nus1=10.0.0.3\r\n")
        self.assertEqual(results["unnamed"], "10.0.0.2:1300 group=b,c # x")
        self.assertEqual(results["added"], "# only a comment\neu1=10.0.0.2:1300 group=b,c\n")
        self.assertEqual(results["addedToNothing"], "eu1=10.0.0.2:1300\n")
        self.assertEqual(results["removed"], "# a\n# b\n")
        self.assertEqual(results["stillThere"], [True, False, True])
        self.assertEqual(results["words"], [True, False, False, True])
        self.assertEqual(results["patterns"], [["eu1", "eu12"], ["web1", "web2"], ["eu1"], ["eu1", "eu12", "web1", "x[1]"],
                                               [], ["eu1", "eu12", "x[1]"]])
        # Of a backup, the lines of the services at hand, and what reads as no object for the
        # tool to refuse; one object alone goes to every service.
        self.assertEqual(results["chosen"]["text"], '{"service": "eu2", "flags": []}\nnot json\n')
        self.assertEqual([r["label"] for r in results["chosen"]["records"]], ["eu2"])
        self.assertEqual(results["single"], '{"flags": []}')

    def test_an_output_too_long_to_read_is_said_so(self):
        """The page stops reading a run of the tool that prints more than it keeps (64 MiB), and
        says why, rather than the "terminated" of its own stopping."""
        self.fleet([self.line("eu1", "127.0.0.1:1")])
        said = self.d.execute_async_script(r"""
            const done = arguments[arguments.length - 1];
            const spawn = cockpit.spawn;
            // A run that prints without end, through Cockpit as the tool's would.
            cockpit.spawn = (args, options) => spawn(['yes', '{}'], options);
            import('./tool.js').then(tool => tool.runTool(['status', '--json']))
                .then(() => 'resolved', error => String(error.message))
                .then(text => { cockpit.spawn = spawn; done(text); });""")
        self.assertEqual(said, "its output was too long to read")

    def test_a_services_file_the_tool_refuses_is_said_in_its_words(self):
        self.user.write_services(["# broken", "eu1=127.0.0.1 colour=<b>red</b>"])
        self.b.open_page(wait_rows=0)
        self.b.wait_text(f"{self.user.services_file}:2: \"colour=<b>red</b>\" is not a word a line takes", ".gv-alerts")
        self.assertEqual(self.d.find_elements(By.CSS_SELECTOR, "main b"), [])

    def test_the_first_service_makes_the_services_file(self):
        if os.path.exists(self.user.services_file):
            os.remove(self.user.services_file)
        self.b.open_page(wait_rows=0)
        self.b.wait_text("There is no services file yet", "main")
        self.b.by_name("Add a service").click()
        dialog = self.b.dialog()
        dialog.find_element(By.CSS_SELECTOR, "input[data-field='name']").send_keys("first")
        dialog.find_element(By.CSS_SELECTOR, "input[data-field='address']").send_keys("127.0.0.1")
        self.b.by_name("Add the service", "dialog[open] button").click()
        self.b.no_dialog()
        wait_for(lambda: len(self.b.rows()) == 1, what="the first row")
        text = self.user.read(self.user.services_file)
        self.assertTrue(text.startswith("# "), text)
        self.assertTrue(text.endswith("\nfirst=127.0.0.1\n"), text)
        # Made 0600 by the tool; Cockpit's replace writes it anew with the session's umask: either
        # way the user's, written by them alone, as the tool trusts its password-file= words.
        status = os.stat(self.user.services_file)
        self.assertEqual(status.st_uid, self.user.uid)
        self.assertIn(status.st_mode & 0o777, (0o600, 0o644))

    # Passwords

    def test_a_password_set_from_the_page_never_stands_in_any_argv(self):
        service = self.scripted(running="1")
        service.password = "Pw-typed-in-the-page-7"
        self.fleet([f"eu5={service.address}"])
        # Without a password the live view cannot start, and says why.
        self.b.wait_text("no password for eu5", ".gv-alerts")
        seen = []
        stop = threading.Event()

        def watch_argv():
            while not stop.is_set():
                for pid in os.listdir("/proc"):
                    if not pid.isdigit():
                        continue
                    try:
                        with open(f"/proc/{pid}/cmdline", "rb") as source:
                            argv = source.read()
                    except OSError:
                        continue
                    seen.append(pid)
                    if service.password.encode() in argv:
                        seen.append(("FOUND", pid, argv))

        watcher = threading.Thread(target=watch_argv, daemon=True)
        watcher.start()
        try:
            self.b.by_name("Password of eu5").click()
            dialog = self.b.dialog()
            box = dialog.find_element(By.CSS_SELECTOR, "input[type='password']")
            self.assertEqual(self.focused_name(), "New password")
            box.send_keys(service.password)
            self.b.by_name("Set the password", "dialog[open] button").click()
            password_file = os.path.join(self.user.config, "passwords", "eu5")
            named = "~/.config/gorvath-client/passwords/eu5"
            self.b.wait_text(f"The password of eu5 is kept in {password_file}.", "dialog[open]")
            self.b.wait_text("eu5 answered with it: running.", "dialog[open]")
        finally:
            stop.set()
            watcher.join()
        self.assertFalse([entry for entry in seen if isinstance(entry, tuple)], "the password stood in an argv")
        self.assertGreater(len(seen), 100)
        self.assertEqual(box.get_attribute("value"), "")
        # Kept in a file of the user's alone, named on the service's line; not in the page.
        status = os.stat(password_file)
        self.assertEqual((status.st_uid, status.st_mode & 0o777), (self.user.uid, 0o600))
        self.assertEqual(os.stat(os.path.dirname(password_file)).st_mode & 0o777, 0o700)
        self.assertEqual(self.user.read(password_file), service.password + "\n")
        self.assertEqual(self.user.read(self.user.services_file), f"eu5={service.address} password-file={named}\n")
        self.assertIn(f"#PASS:{service.password}", service.received)
        stored = self.d.execute_script("return JSON.stringify(localStorage) + JSON.stringify(sessionStorage) + location.href")
        self.assertNotIn(service.password, stored)
        self.d.switch_to.default_content()
        stored = self.d.execute_script("return JSON.stringify(localStorage) + JSON.stringify(sessionStorage) + location.href")
        self.assertNotIn(service.password, stored)
        self.assertNotIn(service.password, self.b.ws.text())

    # Use

    def test_keyboard_alone_reaches_the_actions_and_the_dialog_holds_the_focus(self):
        demo = self.demo("keys")
        address = f"127.0.0.1:{demo.port}"
        self.fleet([self.line("eu1", address), self.line("eu2", address)])
        self.wait_answered("eu1", "eu2")
        body = self.d.find_element(By.TAG_NAME, "body")
        self.d.execute_script("document.activeElement.blur()")
        reached = []
        for _ in range(80):
            self.d.switch_to.active_element.send_keys(Keys.TAB) if reached else body.send_keys(Keys.TAB)
            reached.append(self.focused_name())
            if reached[-1] == "Start eu2":
                break
        self.assertEqual(reached[-1], "Start eu2", reached)
        # On the way, in the page's order: the tool bar, the table's sorting, each row's controls.
        wanted = ["Name pattern", "Group", "Refresh every (seconds)", "Set the interval", "Compare with…",
                  "Download a backup", "Add a service", "Select every service shown", "Sort by Service",
                  "Sort by Last action", "Select eu1", "Start eu1", "Stop eu1", "Rules of eu1", "Password of eu1",
                  "Change eu1", "Remove eu1", "Select eu2", "Start eu2"]
        self.assertEqual([r for r in reached if r in wanted], wanted)
        self.d.switch_to.active_element.send_keys(Keys.ENTER)
        self.b.dialog()
        self.assertEqual(self.focused_name(), "Start eu2")
        inside = set()
        for _ in range(6):
            self.d.switch_to.active_element.send_keys(Keys.TAB)
            inside.add(self.d.execute_script("return document.activeElement.closest('dialog') !== null"))
        self.assertEqual(inside, {True})
        self.d.switch_to.active_element.send_keys(Keys.SHIFT, Keys.TAB)
        self.assertTrue(self.d.execute_script("return document.activeElement.closest('dialog') !== null"))
        self.d.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.b.no_dialog()
        self.assertEqual(self.focused_name(), "Start eu2")
        # A column sorted from the keyboard.
        # Focused again until it holds: Debian 13's Chromium at times loses a focus given just
        # after a dialog closed.
        sort = "const b = document.querySelector('th[data-column=service] button'); b.focus(); return document.activeElement === b;"
        wait_for(lambda: self.d.execute_script(sort), what="the focus on the sort")
        self.assertEqual(self.focused_name(), "Sort by Service")
        self.d.switch_to.active_element.send_keys(Keys.ENTER)
        wait_for(lambda: self.d.find_element(By.CSS_SELECTOR, "th[data-column='service']").get_attribute("aria-sort") == "ascending",
                 what="the sort")
        # Every control has an accessible name.
        nameless = self.d.execute_script("""
            return [...document.querySelectorAll('button, input, select')].filter(e => {
                if (e.getAttribute('aria-label')) return false;
                if (e.labels && e.labels.length) return false;
                return e.textContent.trim() === '';
            }).map(e => e.outerHTML);""")
        self.assertEqual(nameless, [])

    def test_phone_width_has_no_sideways_scrolling(self):
        demo = self.demo("phone")
        address = f"127.0.0.1:{demo.port}"
        self.d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 360, "height": 740, "deviceScaleFactor": 2, "mobile": True})
        try:
            self.fleet([self.line("a-rather-long-service-name-1", address, "group=europe,production,web"),
                        self.line("eu2", "127.0.0.1:1")])
            self.wait_answered("a-rather-long-service-name-1", "eu2")
            width = self.d.execute_script("return window.innerWidth")
            self.assertLessEqual(width, 360)
            overflow = self.d.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
            self.assertLessEqual(overflow[0], overflow[1], overflow)
            self.assertTrue(self.b.by_name("Start eu2").is_displayed())
            self.b.by_name("Rules of eu2").click()
            self.b.dialog()
            overflow = self.d.execute_script(
                "const d = document.querySelector('dialog[open]'); return [d.scrollWidth, d.clientWidth, d.getBoundingClientRect().right, window.innerWidth]")
            self.assertLessEqual(overflow[0], overflow[1], overflow)
            self.assertLessEqual(overflow[2], overflow[3], overflow)
            self.d.switch_to.active_element.send_keys(Keys.ESCAPE)
            self.d.switch_to.default_content()
            shell = self.d.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
            self.assertLessEqual(shell[0], shell[1], shell)
        finally:
            self.d.switch_to.default_content()
            self.d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_dark_theme_follows_cockpit(self):
        demo = self.demo("dark")
        self.user.write_services([self.line("eu1", f"127.0.0.1:{demo.port}")])
        self.d.switch_to.default_content()
        self.d.get(self.b.base + "/system")
        self.d.execute_script("localStorage.setItem('shell:style', 'dark')")
        self.b.open_page(wait_rows=1)
        wait_for(lambda: self.d.execute_script("return document.documentElement.classList.contains('pf-theme-dark')"),
                 what="the dark class")
        background = self.d.execute_script("return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(background, "rgb(27, 29, 33)")
        text = self.d.execute_script("return getComputedStyle(document.querySelector('h1')).color")
        self.assertEqual(text, "rgb(224, 224, 224)")
        # Light again when the shell says so, without a reload.
        self.d.execute_script("window.dispatchEvent(new CustomEvent('cockpit-style', {detail: {style: 'light'}}))")
        wait_for(lambda: self.d.execute_script("return getComputedStyle(document.body).backgroundColor") == "rgb(240, 240, 240)",
                 what="the light theme")


def main():
    if len(sys.argv) < 5:
        print("usage: page_test.py TOOL DEMO_SERVICE PAGE_FOLDER LANG_FILE [unittest arguments]", file=sys.stderr)
        return 2
    ARGS.update(tool=sys.argv[1], demo=sys.argv[2], page=sys.argv[3], lang=sys.argv[4])
    program = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[5:], exit=False)
    result = program.result
    print(f"{result.testsRun - len(result.failures) - len(result.errors)} passed, "
          f"{len(result.failures) + len(result.errors)} failed")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
