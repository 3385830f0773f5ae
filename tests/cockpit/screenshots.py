"""Screenshots of the Cockpit page, from the real page in Debian's Chromium (harness.Bench), at a
desktop's width and at a phone's, of a small fleet of demo services: docs/cockpit-desktop.png
and docs/cockpit-phone.png. Run as root through run_in_namespace.sh, as the tests are:
    run_in_namespace.sh /usr/bin/python3 screenshots.py TOOL DEMO_SERVICE PAGE_FOLDER OUT_FOLDER
"""

import os
import sys

import harness
from harness import wait_for


def main():
    tool, demo, page, out = sys.argv[1:5]
    bench = harness.Bench(tool, demo, page, width=1280, height=1000)
    try:
        running = bench.demo("running")
        stopped = bench.demo("stopped")
        user = bench.user
        password = user.password_file()
        user.run(["gorvath-ctl", "-s", f"127.0.0.1:{running.port}", "--password-file", password, "start"])
        line = lambda name, port, groups: f"{name}=127.0.0.1:{port} group={groups} password-file={password}"
        user.write_services(["# the fleet",
                             line("eu1", running.port, "eu,web"), line("eu2", running.port, "eu,web"),
                             line("eu3", stopped.port, "eu"), line("us1", running.port, "us,web"),
                             line("us2", 1, "us"), line("asia1", stopped.port, "asia")])
        bench.open_page(wait_rows=6)
        wait_for(lambda: all(bench.cell(label, "answer") != "waiting" for label in ("eu1", "eu3", "us2")),
                 what="every answer")
        bench.screenshot(os.path.join(out, "cockpit-desktop.png"))
        bench.driver.switch_to.default_content()
        bench.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                     {"width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
        bench.open_page(wait_rows=6)
        wait_for(lambda: bench.cell("us2", "answer") != "waiting", what="every answer")
        # A phone shows the table a scroll down, below the tool bar.
        bench.driver.execute_script("document.getElementById('fleet-count').scrollIntoView()")
        bench.screenshot(os.path.join(out, "cockpit-phone.png"))
        print(f"screenshots in {out}: cockpit-desktop.png, cockpit-phone.png")
    finally:
        bench.close()


if __name__ == "__main__":
    main()
