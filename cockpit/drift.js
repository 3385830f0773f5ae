// Backup, drift and restore: the rules of every service downloaded (get --json), a desired or
// backup file chosen (one of the user's files, or one uploaded) to see each service's drift
// field by field (diff --json), and the selected services restored from it (apply) after a
// preview (apply --dry-run). The file's text goes to the tool on its standard input.

/* global cockpit */

import { Dialog, button, el, uniqueId } from "./dom.js";
import { differenceList, differenceValue } from "./rules.js";
import { T, failureText, format } from "./strings.js";

// A rules file of ten thousand services is a few MiB.
const LARGEST_RULES_FILE = 32 * 1024 * 1024;

function isoDate(date) {
    const pad = n => String(n).padStart(2, "0");
    return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function backupName(date = new Date()) {
    return `gorvath-backup-${isoDate(date)}.json`;
}

export async function downloadBackup(page) {
    let result;
    try {
        result = await page.tool(["get", "--json"]);
    } catch (ex) {
        page.notify(ex.message, "danger");
        return;
    }
    const answered = result.lines.filter(line => line.ok === true);
    const missing = result.lines.filter(line => line.ok !== true).map(line => String(line.service));
    page.takeResults(result.lines.filter(line => line.ok !== true), () => "");
    // The backup holds the lines of the services that answered, as get --json printed them.
    const text = answered.map(line => JSON.stringify(line)).join("\n") + (answered.length ? "\n" : "");
    const name = backupName();
    const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
    const link = el("a", { href: url, download: name, hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    window.setTimeout(() => URL.revokeObjectURL(url), 60000);
    page.notify(format(T.backupDone, answered.length, name), "success");
    if (missing.length > 0)
        page.notify(format(T.backupMissing, missing.join(", ")), "warning");
}

// The chosen file's text for `records`: one object alone goes to every service as it is; of a
// file of lines (a backup), the lines of those services, and of no other: with no service
// selected the tool refuses a line that names a service not in the services file (with some
// selected it skips, and counts, the lines of the others). A line that reads as no object is
// kept, for the tool to say what is wrong with it. Returns the text and the records it has
// rules for.
export function desiredFor(text, records) {
    try {
        const whole = JSON.parse(text);
        if (whole && typeof whole === "object" && !Array.isArray(whole))
            return { text, records };
    } catch (ex) {
        // lines, one object each
    }
    const wanted = new Set(records.map(r => r.label));
    const covered = new Set();
    const kept = [];
    for (const line of text.split("\n")) {
        if (line.trim() === "")
            continue;
        let object = null;
        try {
            object = JSON.parse(line);
        } catch (ex) {
            kept.push(line);
            continue;
        }
        const service = object && typeof object === "object" ? String(object.service) : "";
        if (wanted.has(service)) {
            covered.add(service);
            kept.push(line);
        } else if (!object || typeof object !== "object" || object.service === undefined) {
            kept.push(line);
        }
    }
    return { text: kept.join("\n") + "\n", records: records.filter(r => covered.has(r.label)) };
}

// What every row knew of a file compared before goes, and is drawn so at once: a row the new
// comparison does not answer for must not keep saying it drifted, nor be counted so.
export function forgetComparison(page) {
    for (const record of page.records) {
        record.differences = null;
        record.rulesMatch = null;
        record.version += 1;
    }
    page.table.refreshAll();
    page.updateCount();
}

// Compares the services (all of them, or `records`) with the chosen file.
export async function runDrift(page, records, { raise = false } = {}) {
    if (!page.desired)
        return;
    const args = ["diff", "-", "--json"];
    const chosen = desiredFor(page.desired.text, records || page.records);
    if (chosen.records.length === 0) {
        if (!records)
            forgetComparison(page);
        return;
    }
    if (records)
        args.push(...page.selectionArgs(chosen.records));
    let result;
    try {
        result = await page.tool(args, { input: chosen.text });
    } catch (ex) {
        if (raise)
            throw ex;
        page.notify(ex.message, "danger");
        return;
    }
    // A file the tool refused leaves what was shown as it was.
    if (!records)
        forgetComparison(page);
    const changed = [];
    for (const line of result.lines) {
        const record = page.byLabel.get(String(line.service));
        if (!record)
            continue;
        if (line.ok === true) {
            record.differences = Array.isArray(line.differences) ? line.differences : [];
            record.rulesMatch = record.differences.length === 0;
        }
        record.version += 1;
        changed.push(record.label);
    }
    page.table.refresh(changed);
    page.updateCount();
}

async function readChosenFile(mode, pathInput, uploadInput) {
    if (mode === "path") {
        const path = pathInput.value.trim();
        const file = cockpit.file(path, { max_read_size: LARGEST_RULES_FILE });
        try {
            const text = await file.read();
            if (text === null)
                throw new Error(format(T.desiredMissing, path));
            return { name: path, text };
        } finally {
            file.close();
        }
    }
    const chosen = uploadInput.files && uploadInput.files[0];
    if (!chosen)
        throw new Error(T.desiredNoUpload);
    if (chosen.size > LARGEST_RULES_FILE)
        throw new Error(format(T.desiredTooLarge, chosen.name, LARGEST_RULES_FILE / (1024 * 1024)));
    return { name: format(T.uploadRead, chosen.name), text: await chosen.text() };
}

export function chooseDesired(page) {
    const dialog = new Dialog(T.desired);
    const group = uniqueId("desired-mode");
    const pathId = uniqueId("desired-path");
    const uploadId = uniqueId("desired-upload");
    const radio = (value, caption, checked) => {
        const id = uniqueId("desired-choice");
        const input = el("input", { type: "radio", name: group, id, value, checked });
        input.addEventListener("change", () => shown());
        return [input, el("div", { class: "gv-check" }, input, el("label", { for: id }, caption))];
    };
    const [none, noneRow] = radio("none", T.desiredNone, page.desired === null);
    const [path, pathRow] = radio("path", T.desiredPath, page.desired !== null && !page.desired.uploaded);
    const [upload, uploadRow] = radio("upload", T.desiredUpload, page.desired !== null && !!page.desired.uploaded);
    const pathInput = el("input", { type: "text", id: pathId, class: "gv-input", spellcheck: "false" });
    if (page.desired && !page.desired.uploaded)
        pathInput.value = page.desired.name;
    const uploadInput = el("input", { type: "file", id: uploadId, class: "gv-input", accept: ".json,application/json,text/plain" });
    const pathField = el("div", { class: "gv-field" }, el("label", { for: pathId }, T.desiredPathLabel), pathInput);
    const uploadField = el("div", { class: "gv-field" }, el("label", { for: uploadId }, T.desiredUploadLabel), uploadInput);
    const problem = dialog.problem;
    const shown = () => {
        pathField.hidden = !path.checked;
        uploadField.hidden = !upload.checked;
    };
    dialog.body.append(el("fieldset", { class: "gv-choice" }, el("legend", { class: "gv-visually-hidden" }, T.desired),
                          noneRow, pathRow, pathField, uploadRow, uploadField), problem);
    shown();
    const use = button(T.desiredUse, {
        kind: "primary",
        onClick: async () => {
            problem.textContent = "";
            if (none.checked) {
                page.desired = null;
                forgetComparison(page);
                page.desiredLine.textContent = T.desiredNoneChosen;
                page.updateSelectionButtons();
                page.startLive();
                dialog.close();
                return;
            }
            use.disabled = true;
            problem.textContent = T.working;
            try {
                const chosen = await readChosenFile(path.checked ? "path" : "upload", pathInput, uploadInput);
                chosen.uploaded = upload.checked;
                problem.textContent = "";
                // A file the tool refuses is said here, and the one chosen before stays.
                const before = page.desired;
                page.desired = chosen;
                try {
                    await runDrift(page, null, { raise: true });
                } catch (ex) {
                    page.desired = before;
                    throw ex;
                }
                page.desiredLine.textContent = format(T.desiredChosen, chosen.name);
                page.updateSelectionButtons();
                dialog.close();
                page.startLive();
            } catch (ex) {
                problem.textContent = ex.message;
            } finally {
                use.disabled = false;
            }
        },
    });
    dialog.footer.append(use, button(T.cancel, { onClick: () => dialog.close() }));
    dialog.open();
}

export function showDrift(page, record) {
    const dialog = new Dialog(format(T.driftTitle, record.label, page.desired ? page.desired.name : ""), { wide: true });
    const list = record.differences || [];
    dialog.body.append(list.length === 0
        ? el("p", {}, format(T.driftNone, record.label))
        : el("ul", { class: "gv-differences" },
             list.map(d => el("li", {}, format(T.driftField, String(d.caption), value(d.service), value(d.file))))));
    const close = button(T.close, { onClick: () => dialog.close() });
    dialog.footer.append(close);
    dialog.open(close);
}

// A difference's value as the rules editor shows it, a text in quotes.
function value(v) {
    return typeof v === "number" ? differenceValue(v) : `"${differenceValue(v)}"`;
}

export async function previewRestore(page, records) {
    const dialog = new Dialog(format(T.restoreTitle, page.desired.name), { wide: true });
    const status = el("p", { class: "gv-dialog-status", role: "status" }, T.working);
    const problem = dialog.problem;
    const plan = el("ul", { class: "gv-plan" });
    const cancel = button(T.cancel, { onClick: () => dialog.close() });
    dialog.body.append(status, plan, problem);
    dialog.footer.append(cancel);
    dialog.open(cancel);
    const chosen = desiredFor(page.desired.text, records);
    for (const record of records) {
        if (!chosen.records.includes(record))
            plan.append(el("li", {}, format(T.restoreNoRules, record.label)));
    }
    if (chosen.records.length === 0) {
        status.textContent = "";
        return;
    }
    records = chosen.records;
    const args = ["apply", "-", "--json", ...page.selectionArgs(records)];
    let preview;
    try {
        preview = await page.tool([...args, "--dry-run"], { input: chosen.text });
    } catch (ex) {
        status.textContent = "";
        problem.textContent = ex.message;
        return;
    }
    status.textContent = "";
    for (const line of preview.lines) {
        const label = String(line.service);
        if (line.ok !== true) {
            plan.append(el("li", {}, failureText(line.error)));
            continue;
        }
        const list = Array.isArray(line.differences) ? line.differences : [];
        plan.append(el("li", {}, list.length === 0 ? format(T.restoreNothing, label) : format(T.restoreService, label, list.length),
                       list.length > 0 ? differenceList(list) : null));
    }
    const confirmText = records.length === 1 ? format(T.restoreOne, records[0].label) : format(T.restoreMany, records.length);
    const confirm = button(confirmText, {
        kind: "primary",
        onClick: async () => {
            confirm.disabled = true;
            confirm.textContent = T.working;
            try {
                const result = await page.tool(args, { input: chosen.text });
                page.takeResults(result.lines, line => (line.changed ? T.resultApplied : T.resultUnchanged));
                dialog.close();
                await runDrift(page, records);
            } catch (ex) {
                problem.textContent = ex.message;
                confirm.textContent = confirmText;
                confirm.disabled = false;
            }
        },
    });
    dialog.footer.prepend(confirm);
    confirm.focus();
}
