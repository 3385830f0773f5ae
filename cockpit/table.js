// The fleet table: a real table with a header cell for each column and one for each row (the
// service's name), drawn once a row and afterwards changed cell by cell, as the live view
// says what changed.

import { el, setText } from "./dom.js";
import { isDrifted, matchesFilter, sortRecords } from "./fleet.js";
import { T, format, kindText } from "./strings.js";

const COLUMNS = [
    ["service", T.colService],
    ["address", T.colAddress],
    ["groups", T.colGroups],
    ["answer", T.colAnswer],
    ["message", T.colMessage],
    ["state", T.colState],
    ["rules", T.colRules],
    ["time", T.colTime],
    ["result", T.colResult],
];

// One formatter for every row: making one costs far more than using it.
const TIME_FORMAT = new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });

// A round's answers come within the same few seconds: each second is formatted once.
const shownTimes = new Map();

function shownTime(iso) {
    if (!iso)
        return T.never;
    const second = iso.slice(0, 19);
    let text = shownTimes.get(second);
    if (text === undefined) {
        const date = new Date(iso);
        text = Number.isNaN(date.getTime()) ? iso : TIME_FORMAT.format(date);
        if (shownTimes.size > 256)
            shownTimes.clear();
        shownTimes.set(second, text);
    }
    return text;
}

export class FleetTable {
    constructor({ onAction, onSelection }) {
        this.onAction = onAction;
        this.onSelection = onSelection;
        this.rows = new Map(); // label -> { record, tr, cells, version }
        this.order = [];
        this.sortColumn = null;
        this.ascending = true;
        this.filter = { group: "", matcher: () => true };
        this.selected = new Set();

        this.selectAll = el("input", {
            type: "checkbox",
            "aria-label": T.selectAll,
            on: { change: () => this.toggleAll() },
        });
        this.sortButtons = new Map();
        const headers = COLUMNS.map(([key, caption]) => {
            const sort = el("button", {
                type: "button",
                class: "gv-sort",
                "aria-label": format(T.sortBy, caption),
                on: { click: () => this.sortBy(key) },
            }, caption);
            const th = el("th", { scope: "col", dataset: { column: key } }, sort);
            this.sortButtons.set(key, th);
            return th;
        });
        this.body = el("tbody");
        this.node = el("table", { class: "gv-table", id: "fleet-table" },
                       el("caption", { class: "gv-visually-hidden" }, T.tableCaption),
                       el("thead", {}, el("tr", {},
                                          el("th", { scope: "col", class: "gv-col-select" },
                                             el("span", { class: "gv-visually-hidden" }, T.colSelect),
                                             this.selectAll),
                                          headers,
                                          el("th", { scope: "col" }, T.colActions))),
                       this.body);
    }

    // The services of the services file, in its order; rows of services no longer there go.
    setRecords(records) {
        const labels = new Set(records.map(r => r.label));
        for (const label of [...this.rows.keys()]) {
            if (!labels.has(label)) {
                this.rows.get(label).tr.remove();
                this.rows.delete(label);
                this.selected.delete(label);
            }
        }
        for (const record of records) {
            const row = this.rows.get(record.label);
            if (row)
                row.record = record;
            else
                this.rows.set(record.label, this.makeRow(record));
        }
        this.order = records;
        this.arrange();
        this.refreshAll();
    }

    makeRow(record) {
        const label = record.label;
        const check = el("input", {
            type: "checkbox",
            "aria-label": format(T.selectOne, label),
            on: { change: event => this.toggle(label, event.target.checked) },
        });
        const cells = {};
        const cell = (key, caption) => {
            cells[key] = el("span", { class: "gv-cell-text" });
            return el("td", { dataset: { label: caption, column: key } }, cells[key]);
        };
        const name = el("th", { scope: "row", dataset: { label: T.colService, column: "service" } }, label);
        const action = (text, accessible, kind) =>
            el("button", {
                type: "button",
                class: "gv-button gv-button-small gv-button-secondary",
                "aria-label": format(accessible, label),
                dataset: { action: kind },
                on: { click: () => this.onAction(kind, this.rows.get(label).record) },
            }, text);
        cells.drift = el("button", {
            type: "button",
            class: "gv-link",
            hidden: true,
            "aria-label": format(T.driftOf, label),
            on: { click: () => this.onAction("drift", this.rows.get(label).record) },
        });
        const rulesCell = el("td", { dataset: { label: T.colRules, column: "rules" } });
        cells.rules = el("span", { class: "gv-cell-text" });
        rulesCell.append(cells.rules, cells.drift);
        const tr = el("tr", { dataset: { service: label } },
                      el("td", { class: "gv-col-select" }, check),
                      name,
                      cell("address", T.colAddress),
                      cell("groups", T.colGroups),
                      cell("answer", T.colAnswer),
                      cell("message", T.colMessage),
                      cell("state", T.colState),
                      rulesCell,
                      cell("time", T.colTime),
                      cell("result", T.colResult),
                      el("td", { class: "gv-actions", dataset: { label: T.colActions } },
                         action(T.start, T.startOf, "start"),
                         action(T.stop, T.stopOf, "stop"),
                         action(T.rules, T.rulesOf, "rules"),
                         action(T.password, T.passwordOf, "password"),
                         action(T.change, T.changeOf, "change"),
                         action(T.remove, T.removeOf, "remove")));
        return { record, tr, cells, check, version: -1, shown: {} };
    }

    refreshAll() {
        for (const row of this.rows.values())
            this.refreshRow(row);
    }

    // Redraws the rows whose records changed since they were last drawn.
    refresh(labels) {
        for (const label of labels) {
            const row = this.rows.get(label);
            if (row)
                this.refreshRow(row);
        }
        if (this.sortColumn !== null && this.sortColumn !== "service" && this.sortColumn !== "address")
            this.arrange();
    }

    refreshRow(row) {
        const r = row.record;
        if (row.version === r.version && row.drawnFor === r)
            return;
        row.version = r.version;
        row.drawnFor = r;
        const c = row.cells;
        // What each cell shows is kept beside it: a cell that keeps its text is not touched.
        const show = (key, text) => {
            if (row.shown[key] !== text) {
                row.shown[key] = text;
                setText(c[key], text);
            }
        };
        show("address", `${r.address}:${r.port}`);
        show("groups", r.groups.join(", "));
        show("answer", r.ok === null ? T.waiting : r.ok ? T.answered : kindText(r.kind));
        show("message", r.message);
        show("state", r.ok === null || r.running === null ? T.unknown : r.running ? T.running : T.stopped);
        let rules = T.rulesNotCompared;
        if (r.differences !== null)
            rules = r.differences.length > 0 ? format(T.rulesDriftFields, r.differences.length) : T.rulesMatch;
        else if (r.rulesMatch !== null)
            rules = r.rulesMatch ? T.rulesMatch : T.rulesDrift;
        show("rules", rules);
        const noDrift = !(r.differences !== null && r.differences.length > 0);
        if (c.drift.hidden !== noDrift)
            c.drift.hidden = noDrift;
        show("drift", noDrift ? "" : T.differencesTitle);
        show("time", shownTime(r.lastAnswer));
        show("result", r.result);
        const mark = (key, value) => {
            if (row.shown[`data-${key}`] !== value) {
                row.shown[`data-${key}`] = value;
                row.tr.dataset[key] = value;
            }
        };
        mark("state", r.ok === null ? "waiting" : !r.ok ? "down" : r.running ? "running" : "stopped");
        mark("drift", isDrifted(r) ? "drifted" : "");
        mark("result", r.resultKind);
    }

    setFilter(filter) {
        this.filter = filter;
        this.applyFilter();
    }

    applyFilter() {
        let shown = 0;
        for (const row of this.rows.values()) {
            const visible = matchesFilter(row.record, this.filter);
            if (row.tr.hidden === visible)
                row.tr.hidden = !visible;
            if (visible)
                shown += 1;
        }
        this.shown = shown;
        this.updateSelectAll();
    }

    sortBy(column) {
        if (this.sortColumn === column)
            this.ascending = !this.ascending;
        else
            this.ascending = true;
        this.sortColumn = column;
        for (const [key, th] of this.sortButtons) {
            if (key === column)
                th.setAttribute("aria-sort", this.ascending ? "ascending" : "descending");
            else
                th.removeAttribute("aria-sort");
        }
        this.arrange();
    }

    arrange() {
        const records = this.sortColumn === null ? this.order : sortRecords(this.order, this.sortColumn, this.ascending);
        // Rows already in their place stay; the others move, all at once.
        const wanted = records.map(record => this.rows.get(record.label).tr);
        const current = [...this.body.children];
        if (wanted.length === current.length && wanted.every((tr, i) => tr === current[i]))
            return;
        const fragment = document.createDocumentFragment();
        for (const tr of wanted)
            fragment.append(tr);
        this.body.append(fragment);
        this.applyFilter();
    }

    toggle(label, on) {
        if (on)
            this.selected.add(label);
        else
            this.selected.delete(label);
        this.updateSelectAll();
        this.onSelection();
    }

    toggleAll() {
        const on = this.selectAll.checked;
        for (const [label, row] of this.rows) {
            if (row.tr.hidden)
                continue;
            row.check.checked = on;
            if (on)
                this.selected.add(label);
            else
                this.selected.delete(label);
        }
        this.onSelection();
    }

    updateSelectAll() {
        const shownRows = [...this.rows.values()].filter(row => !row.tr.hidden);
        const chosen = shownRows.filter(row => this.selected.has(row.record.label)).length;
        this.selectAll.checked = shownRows.length > 0 && chosen === shownRows.length;
        this.selectAll.indeterminate = chosen > 0 && chosen < shownRows.length;
    }

    // The selected services that are shown, in the table's order.
    selection() {
        return [...this.body.children]
                .map(tr => this.rows.get(tr.dataset.service))
                .filter(row => row && !row.tr.hidden && this.selected.has(row.record.label))
                .map(row => row.record);
    }
}
