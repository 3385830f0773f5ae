// One service's rules: the 57 fields with the window's captions, grouped as the window groups
// them (the five tab pages, "Rules apply to" and "Other rules", with the kick message), to
// edit, preview (apply --dry-run) and apply. The tool checks what it sends and reads it back.

import { Dialog, button, clear, el, uniqueId } from "./dom.js";
import { RULE_GROUPS, T, failureText, format, sentByApply } from "./strings.js";

export function differenceValue(value) {
    if (typeof value === "number")
        return value === 1 ? T.on : value === 0 ? T.off : String(value);
    return String(value);
}

export function differenceList(differences) {
    return el("ul", { class: "gv-differences" },
              differences.map(d => el("li", {}, format(T.differenceLine, String(d.caption),
                                                         differenceValue(d.service), differenceValue(d.file)))));
}

export async function openRules(page, record) {
    const dialog = new Dialog(format(T.rulesTitle, record.label), { wide: true });
    const status = el("p", { class: "gv-dialog-status", role: "status" }, format(T.rulesLoading, record.label));
    const problem = dialog.problem;
    const close = button(T.close, { onClick: () => dialog.close() });
    dialog.body.append(status, problem);
    dialog.footer.append(close);
    dialog.open(close);

    let fetched;
    try {
        const result = await page.tool(["get", "-s", record.label, "--json"]);
        fetched = result.lines.find(line => String(line.service) === record.label);
        if (fetched)
            page.takeResults([fetched], () => record.result);
        if (!fetched || fetched.ok !== true) {
            status.textContent = "";
            problem.textContent = failureText(fetched && fetched.error);
            return;
        }
    } catch (ex) {
        status.textContent = "";
        problem.textContent = ex.message;
        return;
    }
    status.textContent = "";
    const flags = Array.isArray(fetched.flags) ? fetched.flags.slice(0, 57) : [];
    const boxes = new Map();
    const form = el("form", { class: "gv-rules", on: { submit: event => event.preventDefault() } });
    let freeText = null;
    for (const group of RULE_GROUPS) {
        const fieldset = el("fieldset", { class: "gv-rule-group" }, el("legend", {}, group.caption));
        if (group.heading)
            fieldset.append(el("p", { class: "gv-rule-heading" }, group.heading));
        const kept = group.fields.every(f => !sentByApply(f.field));
        for (const { field, caption } of group.fields) {
            const id = uniqueId("rule");
            const box = el("input", {
                type: "checkbox", id, dataset: { field: String(field) },
                disabled: !sentByApply(field),
            });
            box.checked = Number(flags[field]) !== 0;
            boxes.set(field, box);
            fieldset.append(el("div", { class: "gv-check" }, box, el("label", { for: id }, caption)));
        }
        if (kept)
            fieldset.append(el("p", { class: "gv-hint" }, T.rulesKept));
        if (group.freeText) {
            const id = uniqueId("free-text");
            freeText = el("input", { type: "text", id, class: "gv-input", dataset: { field: "freeText" }, spellcheck: "false" });
            freeText.value = String(fetched.freeText || "");
            fieldset.append(el("div", { class: "gv-field" }, el("label", { for: id }, group.freeText), freeText));
        }
        form.append(fieldset);
    }
    const differences = el("div", { class: "gv-dialog-differences", "aria-live": "polite" });
    dialog.body.insertBefore(form, status);
    dialog.body.append(differences);

    const wanted = () => {
        const values = flags.map((value, field) => {
            if (!sentByApply(field))
                return Number(value);
            return boxes.get(field).checked ? 1 : 0;
        });
        return JSON.stringify({ flags: values, freeText: freeText.value }) + "\n";
    };
    const run = async (dryRun) => {
        problem.textContent = "";
        status.textContent = T.working;
        preview.disabled = true;
        apply.disabled = true;
        try {
            const args = ["apply", "-", "-s", record.label, "--json"];
            if (dryRun)
                args.push("--dry-run");
            const result = await page.tool(args, { input: wanted() });
            const line = result.lines.find(l => String(l.service) === record.label);
            status.textContent = "";
            clear(differences);
            if (!line)
                return;
            if (line.ok !== true) {
                problem.textContent = failureText(line.error);
                if (!dryRun)
                    page.takeResults([line], () => "");
                return;
            }
            const list = Array.isArray(line.differences) ? line.differences : [];
            if (dryRun) {
                differences.append(el("h3", {}, T.differencesTitle),
                                   list.length === 0 ? el("p", {}, T.noDifference) : differenceList(list));
            } else {
                page.takeResults([line], l => (l.changed ? T.resultApplied : T.resultUnchanged));
                status.textContent = format(line.changed ? T.rulesAppliedFor : T.rulesUnchangedFor, record.label);
            }
        } catch (ex) {
            status.textContent = "";
            problem.textContent = ex.message;
        } finally {
            preview.disabled = false;
            apply.disabled = false;
        }
    };
    const preview = button(T.preview, { onClick: () => run(true) });
    const apply = button(T.apply, { kind: "primary", onClick: () => run(false) });
    dialog.footer.prepend(apply, preview);
}
