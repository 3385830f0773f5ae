// The page: the fleet of the user's services file, live, with its actions. Everything it knows
// and does goes through gorvath-ctl (tool.js).

/* global cockpit */

import { el, button, clear, setText, uniqueId } from "./dom.js";
import { counts, patternMatcher, serviceRecord, takeLine } from "./fleet.js";
import { FleetTable } from "./table.js";
import { LiveRun, ToolError, runTool, toolMessage } from "./tool.js";
import { T, failureText, format } from "./strings.js";
import { followTheme } from "./theme.js";
import { confirmStartStop } from "./actions.js";
import { openRules } from "./rules.js";
import { chooseDesired, desiredFor, downloadBackup, runDrift, showDrift, previewRestore } from "./drift.js";
import { editService, removeService } from "./inventory.js";
import { setPassword } from "./password.js";

const DEFAULT_INTERVAL = 60;

class Page {
    constructor(root) {
        this.root = root;
        this.records = [];
        this.byLabel = new Map();
        this.servicesFile = { file: "", exists: false };
        this.desired = null; // { name, text }
        this.live = null;
        this.interval = DEFAULT_INTERVAL;
        this.driftPending = new Set();
        this.driftTimer = null;
        this.table = new FleetTable({
            onAction: (kind, record) => this.action(kind, record),
            onSelection: () => this.updateSelectionButtons(),
        });
        this.build();
    }

    build() {
        const nameId = uniqueId("filter-name");
        const groupId = uniqueId("filter-group");
        const intervalId = uniqueId("interval");
        this.alerts = el("div", { class: "gv-alerts", "aria-live": "polite" });
        this.fileLine = el("p", { class: "gv-file-line" });
        this.nameFilter = el("input", {
            id: nameId, type: "search", class: "gv-input", "aria-describedby": `${nameId}-hint`,
            autocomplete: "off", spellcheck: "false",
            on: { input: () => this.filterChanged() },
        });
        this.groupFilter = el("select", { id: groupId, class: "gv-input", on: { change: () => this.filterChanged() } });
        this.intervalInput = el("input", {
            id: intervalId, type: "number", class: "gv-input gv-input-short", inputmode: "decimal",
            value: String(DEFAULT_INTERVAL), min: "0", step: "any",
        });
        this.desiredLine = el("p", { class: "gv-desired-line", id: "desired-line" }, T.desiredNoneChosen);
        this.startSelected = button(T.startSelected, { onClick: () => this.startStop("start", this.table.selection()) });
        this.stopSelected = button(T.stopSelected, { onClick: () => this.startStop("stop", this.table.selection()) });
        this.restoreSelected = button(T.restoreSelected, { onClick: () => this.restore(this.table.selection()) });
        this.countLine = el("p", { class: "gv-count", role: "status", id: "fleet-count" });
        this.empty = el("p", { class: "gv-empty", hidden: true });

        const toolbar = el("div", { class: "gv-toolbar" },
                           el("div", { class: "gv-field" },
                              el("label", { for: nameId }, T.filterName),
                              this.nameFilter,
                              el("span", { id: `${nameId}-hint`, class: "gv-hint" }, T.filterNameHint)),
                           el("div", { class: "gv-field" },
                              el("label", { for: groupId }, T.filterGroup),
                              this.groupFilter),
                           el("form", {
                               class: "gv-field gv-field-inline",
                               on: { submit: event => { event.preventDefault(); this.setInterval() } },
                           },
                              el("label", { for: intervalId }, T.interval),
                              el("span", { class: "gv-inline" }, this.intervalInput,
                                 button(T.applyInterval, { type: "submit" }))));
        const actions = el("div", { class: "gv-toolbar gv-toolbar-actions" },
                           button(T.desiredButton, { onClick: () => chooseDesired(this) }),
                           button(T.backup, { onClick: () => downloadBackup(this) }),
                           this.startSelected, this.stopSelected, this.restoreSelected,
                           button(T.addService, { kind: "primary", onClick: () => editService(this, null) }));
        clear(this.root);
        this.root.append(el("h1", { class: "gv-title" }, T.title),
                         this.alerts, this.fileLine, toolbar, this.desiredLine, actions,
                         this.countLine, this.empty,
                         el("div", { class: "gv-table-wrap" }, this.table.node));
        this.updateSelectionButtons();
    }

    notify(text, kind = "info", extra = null) {
        const node = el("div", { class: `gv-alert gv-alert-${kind}`, role: kind === "danger" ? "alert" : "status" },
                        el("span", { class: "gv-alert-text" }, text));
        if (extra)
            node.append(extra);
        node.append(button(T.dismiss, { kind: "plain", label: T.dismiss, onClick: () => node.remove() }));
        // A few at most: the oldest go.
        while (this.alerts.children.length >= 4)
            this.alerts.firstChild.remove();
        this.alerts.append(node);
        return node;
    }

    // Runs the tool; a usage error or a tool that cannot run is said in an alert and rejects.
    async tool(args, options) {
        let result;
        try {
            result = await runTool(args, options);
        } catch (ex) {
            const text = ex instanceof ToolError && ex.missing ? format(T.toolMissing, ex.message) : format(T.toolFailed, ex.message);
            throw new ToolError(text, { missing: ex.missing });
        }
        if (result.status === 2)
            throw new ToolError(format(T.toolFailed, toolMessage(result.err)));
        return result;
    }

    async load() {
        this.root.setAttribute("aria-busy", "true");
        setText(this.fileLine, T.loading);
        try {
            // Both at once: the page waits on the services file only once.
            const [checked, listed] = await Promise.all([this.tool(["inventory", "check", "--json"]),
                this.tool(["inventory", "--json"])]);
            this.servicesFile = checked.lines[0] || { file: "", exists: false };
            this.setRecords(listed.lines.map(serviceRecord));
            performance.mark("gorvath-inventory");
        } catch (ex) {
            this.notify(ex.message, "danger");
            this.setRecords([]);
        } finally {
            this.root.setAttribute("aria-busy", "false");
        }
        setText(this.fileLine, format(T.servicesFile, this.servicesFile.file || ""));
        this.startLive();
        if (this.desired)
            runDrift(this, null);
    }

    setRecords(records) {
        // What was known of a service stays while it is on the list.
        const known = this.byLabel;
        this.records = records.map(record => {
            const before = known.get(record.label);
            if (before && before.address === record.address && before.port === record.port) {
                Object.assign(before, {
                    groups: record.groups, passwordFile: record.passwordFile, expect: record.expect,
                    file: record.file, line: record.line,
                });
                before.version += 1;
                return before;
            }
            return record;
        });
        this.byLabel = new Map(this.records.map(r => [r.label, r]));
        this.table.setRecords(this.records);
        const groups = [...new Set(this.records.flatMap(r => r.groups))].sort();
        const chosen = this.groupFilter.value;
        clear(this.groupFilter);
        this.groupFilter.append(el("option", { value: "" }, T.allGroups),
                                ...groups.map(g => el("option", { value: g }, g)));
        this.groupFilter.value = groups.includes(chosen) ? chosen : "";
        this.filterChanged();
        const file = this.servicesFile.file || "";
        this.empty.hidden = this.records.length > 0;
        setText(this.empty, this.servicesFile.exists ? format(T.noServices, file) : format(T.noServicesFile, file));
    }

    filterChanged() {
        this.table.setFilter({ group: this.groupFilter.value, matcher: patternMatcher(this.nameFilter.value) });
        this.updateCount();
    }

    updateCount() {
        const c = counts(this.records);
        let text = format(T.count, c.services, c.down, c.stopped, c.drifted);
        if (this.table.shown !== undefined && this.table.shown !== c.services)
            text += "; " + format(T.countShown, this.table.shown);
        setText(this.countLine, text);
    }

    updateSelectionButtons() {
        const none = this.table.selected.size === 0;
        this.startSelected.disabled = none;
        this.stopSelected.disabled = none;
        this.restoreSelected.disabled = none || this.desired === null;
    }

    // The tool is the judge of the interval (its limits are its own): what it refuses, the live
    // view's alert says in its words.
    setInterval() {
        this.interval = this.intervalInput.value.trim();
        this.startLive();
    }

    startLive() {
        if (this.live)
            this.live.stop();
        this.live = null;
        if (this.liveAlert) {
            this.liveAlert.remove();
            this.liveAlert = null;
        }
        if (this.records.length === 0)
            return;
        // Every service at once, as the tool is built to: a round of a thousand takes as long as
        // a round of one.
        const jobs = String(Math.min(this.records.length, 100000));
        const args = ["watch", "--json", "--interval", String(this.interval), "--jobs", jobs];
        let input;
        if (this.desired) {
            const chosen = desiredFor(this.desired.text, this.records);
            if (chosen.records.length > 0) {
                args.push("--desired", "-");
                input = chosen.text;
            }
        }
        const live = new LiveRun(args, {
            input,
            onLine: lines => this.takeLive(lines),
            onEnd: why => {
                if (this.live !== live)
                    return;
                this.live = null;
                this.liveAlert = this.notify(format(T.watchEnded, why), "danger",
                                             button(T.watchRestart, { onClick: () => this.startLive() }));
            },
        });
        this.live = live;
        performance.mark("gorvath-watch");
    }

    takeLive(lines) {
        const changed = [];
        let answered = false;
        for (const line of lines) {
            const record = this.byLabel.get(String(line.service));
            if (!record)
                continue;
            const waiting = record.ok === null;
            if (takeLine(record, line))
                changed.push(record.label);
            answered = answered || (waiting && record.ok !== null);
            // The rules moved: a chosen file's differences are to be read again.
            if (this.desired && Array.isArray(line.changes) &&
                line.changes.some(c => typeof c.field === "number" || c.field === "freeText" || c.field === "rulesMatch"))
                this.driftPending.add(record.label);
        }
        if (changed.length > 0) {
            this.table.refresh(changed);
            this.updateCount();
        }
        if (answered && !this.allAnswered && this.records.every(r => r.ok !== null)) {
            this.allAnswered = true;
            performance.mark("gorvath-all-answered");
        }
        if (this.driftPending.size > 0 && this.driftTimer === null) {
            this.driftTimer = window.setTimeout(() => {
                this.driftTimer = null;
                const labels = [...this.driftPending];
                this.driftPending.clear();
                runDrift(this, labels.map(l => this.byLabel.get(l)).filter(Boolean));
            }, 200);
        }
    }

    // The results of a run of start, stop, apply or status, each in its row.
    takeResults(lines, describe) {
        const changed = [];
        for (const line of lines) {
            const record = this.byLabel.get(String(line.service));
            if (!record)
                continue;
            takeLine(record, line);
            if (line.ok === false) {
                record.result = failureText(line.error);
                record.resultKind = "failed";
            } else {
                record.result = describe(line);
                record.resultKind = line.changed ? "changed" : "unchanged";
            }
            record.version += 1;
            changed.push(record.label);
        }
        this.table.refresh(changed);
        this.updateCount();
    }

    selectionArgs(records) {
        return records.flatMap(r => ["-s", r.label]);
    }

    startStop(kind, records) {
        if (records.length === 0) {
            this.notify(T.nothingSelected, "warning");
            return;
        }
        confirmStartStop(this, kind, records);
    }

    restore(records) {
        if (this.desired === null) {
            this.notify(T.restoreNeedsFile, "warning");
            return;
        }
        if (records.length === 0) {
            this.notify(T.nothingSelected, "warning");
            return;
        }
        previewRestore(this, records);
    }

    action(kind, record) {
        switch (kind) {
        case "start":
        case "stop":
            this.startStop(kind, [record]);
            break;
        case "rules":
            openRules(this, record);
            break;
        case "password":
            setPassword(this, record);
            break;
        case "change":
            editService(this, record);
            break;
        case "remove":
            removeService(this, record);
            break;
        case "drift":
            showDrift(this, record);
            break;
        }
    }
}

function start() {
    // Marks for the benchmark (bench/cockpit): where the time of the first drawing goes.
    performance.mark("gorvath-start");
    followTheme();
    const page = new Page(document.getElementById("gorvath"));
    window.gorvathPage = page; // for the benchmark's measurements
    page.load();
}

if (typeof cockpit !== "undefined")
    cockpit.transport.wait(start);
else
    start();
