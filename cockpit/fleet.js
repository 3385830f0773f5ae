// The fleet as the page knows it: one record a service of the services file, as
// `gorvath-ctl inventory --json` lists them, with what the live view and the actions last said
// of each. No DOM here.

export function serviceRecord(listed) {
    return {
        label: String(listed.service),
        address: String(listed.address),
        port: Number(listed.port),
        groups: Array.isArray(listed.groups) ? listed.groups.map(String) : [],
        passwordFile: listed.passwordFile ? String(listed.passwordFile) : "",
        expect: listed.expect ? String(listed.expect) : "",
        file: listed.file ? String(listed.file) : "",
        line: Number(listed.line) || 0,
        named: String(listed.service) !== `${listed.address}:${listed.port}`,
        ok: null, // null until the service has been asked
        kind: "",
        message: "",
        running: null,
        rulesMatch: null,
        differences: null, // a chosen file's differences, field by field
        lastAnswer: null, // the time of its last answer, as the tool wrote it
        result: "",
        resultKind: "",
        version: 0, // counts the changes, so that a view redraws what changed only
    };
}

// A line of status, watch, start, stop or apply --json, taken into its service's record.
// Returns whether anything shown changed.
export function takeLine(record, line) {
    const before = [record.ok, record.kind, record.message, record.running, record.rulesMatch,
        record.lastAnswer].join("\u0000");
    if (line.ok === true) {
        record.ok = true;
        record.kind = "";
        record.message = "";
        if (typeof line.running === "boolean")
            record.running = line.running;
        if (typeof line.rulesMatch === "boolean")
            record.rulesMatch = line.rulesMatch;
        if (typeof line.time === "string")
            record.lastAnswer = line.time;
    } else if (line.ok === false) {
        const error = line.error && typeof line.error === "object" ? line.error : {};
        record.ok = false;
        record.kind = String(error.kind || "");
        record.message = String(error.message || "");
    }
    const after = [record.ok, record.kind, record.message, record.running, record.rulesMatch,
        record.lastAnswer].join("\u0000");
    if (before === after)
        return false;
    record.version += 1;
    return true;
}

// A shell pattern over NAMEs, as the tool reads one: * any text, ? one character, [...] one of.
export function patternMatcher(pattern) {
    const text = String(pattern || "").trim();
    if (text === "")
        return () => true;
    let source = "";
    for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (c === "*") {
            source += ".*";
        } else if (c === "?") {
            source += ".";
        } else if (c === "[") {
            const end = text.indexOf("]", i + 2);
            if (end < 0) {
                source += "\\[";
                continue;
            }
            let set = text.slice(i + 1, end);
            const negated = set.startsWith("!");
            if (negated)
                set = set.slice(1);
            source += "[" + (negated ? "^" : "") + set.replace(/[\\\]^]/g, "\\$&") + "]";
            i = end;
        } else {
            source += c.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
        }
    }
    let expression;
    try {
        expression = new RegExp("^" + source + "$");
    } catch (ex) {
        return () => false;
    }
    // A pattern with no wild card finds the names that contain it, as a search box does.
    const wild = /[*?[]/.test(text);
    return label => (wild ? expression.test(label) : label.includes(text));
}

export function matchesFilter(record, filter) {
    if (filter.group && !record.groups.includes(filter.group))
        return false;
    return filter.matcher(record.label);
}

export function counts(records) {
    let down = 0;
    let stopped = 0;
    let drifted = 0;
    for (const record of records) {
        if (record.ok === false)
            down += 1;
        else if (record.ok === true && record.running === false)
            stopped += 1;
        if (isDrifted(record))
            drifted += 1;
    }
    return { services: records.length, down, stopped, drifted };
}

export function isDrifted(record) {
    if (record.differences !== null)
        return record.differences.length > 0;
    return record.rulesMatch === false;
}

const SORT_KEYS = {
    service: r => r.label,
    address: r => `${r.address}:${String(r.port).padStart(5, "0")}`,
    groups: r => r.groups.join(","),
    answer: r => (r.ok === null ? "2" : r.ok ? "1" : "0" + r.kind),
    message: r => r.message,
    state: r => (r.running === null ? "2" : r.running ? "1" : "0"),
    rules: r => (isDrifted(r) ? "0" : r.rulesMatch === null && r.differences === null ? "2" : "1"),
    time: r => r.lastAnswer || "",
    result: r => r.result,
};

export function sortRecords(records, column, ascending) {
    const key = SORT_KEYS[column] || SORT_KEYS.service;
    const keyed = records.map(record => [key(record), record]);
    keyed.sort((a, b) => {
        const order = a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0;
        return ascending ? order : -order;
    });
    return keyed.map(pair => pair[1]);
}
