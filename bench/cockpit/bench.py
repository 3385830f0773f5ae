"""The Cockpit page on a thousand services, in Debian's Chromium against a real cockpit-ws
(tests/cockpit/harness.py), at the protocol's real delays:

- the table drawn: from the start of the page's frame to the moment every one of the N rows
  shows its service's answer, against the wall time of `gorvath-ctl status --jobs N` on the same
  services alone (target: at most 1.2 times);
- filtering: the script time from a keystroke's input event in the name filter, or a change of
  the group, to the table filtered and counted, style and layout included (target: 100 ms);
- a watch round that changes every row: the script time the page spends on the round's lines
  (target: 50 ms);
- the page's memory over ROUNDS rounds of watch, each changing every row: the renderer's JS heap
  after a garbage collection, and the DOM's nodes, after each round (target: flat).

The services are one scripted service on loopback under N names, which flips between running
and stopped at the start of every round, so that every row changes in every round.
    run_in_namespace.sh /usr/bin/python3 bench.py TOOL PAGE_FOLDER [N [ROUNDS]]
"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "cockpit"))

import harness  # noqa: E402
from harness import wait_for  # noqa: E402
from scripted import ScriptedService  # noqa: E402

INTERVAL = 10  # the installed tool's shortest


class FlippingService(ScriptedService):
    """Running and stopped by turns, a round each: a round's configurations come within a
    second of each other, and the next round's seven seconds later at the least."""

    def __init__(self):
        super().__init__(password=harness.DEMO_PASSWORD)
        self.last_config = 0.0
        self.rounds = 0

    def answer(self, message):
        if message == "#CMD:CONFIG":
            with self.lock:
                now = time.monotonic()
                if now - self.last_config > 3.0:
                    self.running = "0" if self.running == "1" else "1"
                    self.rounds += 1
                self.last_config = now
        return super().answer(message)


def main():
    tool, page = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    bench = harness.Bench(tool, "/bin/false", page, width=1280, height=900, delays="2000,5000")
    service = FlippingService()
    try:
        user = bench.user
        password = user.password_file()
        user.write_services([f"s{i}=127.0.0.1:{service.port} group=g{i % 10} password-file={password}"
                             for i in range(count)])
        # The tool alone, as a script runs it (warmed up once).
        warm = user.run(["gorvath-ctl", "status", "--jobs", str(count), "--json"], check=False)
        assert warm.returncode == 0, warm.stderr[-2000:]
        status_times = []
        for _ in range(3):
            started = time.monotonic()
            done = user.run(["gorvath-ctl", "status", "--jobs", str(count), "--json"])
            status_times.append(time.monotonic() - started)
            assert done.stdout.count('"ok": true') == count, done.stderr
        status_time = statistics.median(status_times)

        d = bench.driver
        drawn = []
        for _ in range(3):
            bench.open_page()
            # The page marks the moment every row has its answer, in ms from the frame's start; the
            # rows are checked too.
            ms = wait_for(lambda: d.execute_script(
                "const m = performance.getEntriesByName('gorvath-all-answered'); return m.length ? m[0].startTime : 0"),
                timeout=120, interval=0.5, what="every row answered")
            assert d.execute_script(
                "return [...document.querySelectorAll('#fleet-table tbody tr')].filter(r => r.dataset.state === 'stopped' "
                "|| r.dataset.state === 'running').length") == count
            drawn.append(ms / 1000)
            marks = d.execute_script("return performance.getEntriesByType('mark').map(m => [m.name, Math.round(m.startTime)])")
            print(f"drawn at {ms:.0f} ms; marks {marks}", flush=True)
        drawn_time = statistics.median(drawn)

        # Filtering, as the user types and picks: each step measured in the page.
        filtering = d.execute_script("""
            const name = document.querySelector('input[type=search]');
            const group = document.querySelector('select');
            const times = [];
            const step = change => {
                const t = performance.now();
                change();
                document.body.offsetHeight;  // style and layout, as the next frame would
                times.push(performance.now() - t);
            };
            for (const text of ['s', 's1', 's1*', 's12*', 's1*', '', 's[0-4]*', '']) {
                step(() => { name.value = text; name.dispatchEvent(new Event('input')); });
            }
            for (const value of ['g3', 'g7', '']) {
                step(() => { group.value = value; group.dispatchEvent(new Event('change')); });
            }
            return times;""")

        # The live view's rounds: the script time of each, and the memory after each.
        d.execute_script("""
            const page = window.gorvathPage;
            const take = page.takeLive.bind(page);
            window.gvRounds = [];
            page.takeLive = lines => {
                const t = performance.now();
                take(lines);
                const spent = performance.now() - t;
                const last = window.gvRounds[window.gvRounds.length - 1];
                if (last && t - last.end < 3000) {
                    last.script += spent; last.lines += lines.length; last.end = performance.now();
                } else {
                    window.gvRounds.push({ start: t, end: performance.now(), script: spent, lines: lines.length });
                }
            };""")
        bench.set_interval(INTERVAL)
        d.switch_to.default_content()
        d.execute_cdp_cmd("Performance.enable", {})
        bench.enter_page_frame()
        memory = []
        seen = 0
        deadline = time.monotonic() + (rounds + 3) * (INTERVAL + 10)
        while len(memory) < rounds and time.monotonic() < deadline:
            finished = d.execute_script(
                "return window.gvRounds.filter(r => performance.now() - r.end > 1500 && r.lines >= %d).length" % count)
            if finished > seen:
                seen = finished
                d.switch_to.default_content()
                d.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
                metrics = {m["name"]: m["value"] for m in d.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
                bench.enter_page_frame()
                memory.append((metrics.get("JSHeapUsedSize", 0), metrics.get("Nodes", 0)))
            time.sleep(0.2)
        watch_rounds = d.execute_script("return window.gvRounds")
        # The first round after the restart draws what the table had; the rest change every row.
        changing = [r for r in watch_rounds[1:] if r["lines"] >= count]
        result = {
            "services": count,
            "status_seconds": status_times,
            "drawn_seconds": drawn,
            "drawn_ratio": drawn_time / status_time,
            "filter_ms": filtering,
            "round_script_ms": [r["script"] for r in changing],
            "memory": memory,
        }
        print(json.dumps(result))
        mib = lambda b: b / 1048576
        print(f"status alone: {status_time:.2f} s (median of {status_times}); table drawn: {drawn_time:.2f} s "
              f"(median of {[round(x, 2) for x in drawn]}): {drawn_time / status_time:.3f} times")
        print(f"filtering: median {statistics.median(filtering):.1f} ms, slowest {max(filtering):.1f} ms")
        if changing:
            script = [r["script"] for r in changing]
            print(f"a round changing all {count} rows: median {statistics.median(script):.1f} ms of script, "
                  f"slowest {max(script):.1f} ms, over {len(script)} rounds")
        if len(memory) >= 2:
            print("JS heap after each round (MiB): " + ", ".join(f"{mib(m[0]):.2f}" for m in memory))
            print("DOM nodes after each round: " + ", ".join(str(int(m[1])) for m in memory))
            print(f"round 2 to round {len(memory)}: heap {mib(memory[-1][0] - memory[1][0]):+.2f} MiB, "
                  f"nodes {int(memory[-1][1] - memory[1][1]):+d}")
    finally:
        service.stop()
        bench.close()


if __name__ == "__main__":
    main()
