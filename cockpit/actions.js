// Start and stop, of one service or of the selected ones: a modal dialog lists the services
// and what each will do, its confirming button names the action, and each row then shows its
// result.

import { Dialog, button, el } from "./dom.js";
import { T, format } from "./strings.js";

function plan(kind, record) {
    if (record.ok !== true || record.running === null)
        return format(kind === "start" ? T.stateUnknownStart : T.stateUnknownStop, record.label);
    if (kind === "start")
        return format(record.running ? T.alreadyRunning : T.willStart, record.label);
    return format(record.running ? T.willStop : T.alreadyStopped, record.label);
}

export function confirmStartStop(page, kind, records) {
    const dialog = new Dialog(kind === "start" ? T.confirmStartTitle : T.confirmStopTitle);
    dialog.body.append(el("ul", { class: "gv-plan" }, records.map(r => el("li", {}, plan(kind, r)))));
    const problem = dialog.problem;
    dialog.body.append(problem);
    const confirmText = records.length === 1
        ? format(kind === "start" ? T.startOne : T.stopOne, records[0].label)
        : format(kind === "start" ? T.startMany : T.stopMany, records.length);
    const cancel = button(T.cancel, { onClick: () => dialog.close() });
    const confirm = button(confirmText, {
        kind: kind === "stop" ? "danger" : "primary",
        onClick: async () => {
            confirm.disabled = true;
            confirm.textContent = T.working;
            try {
                const result = await page.tool([kind, ...page.selectionArgs(records), "--json"]);
                page.takeResults(result.lines, line => {
                    if (kind === "start")
                        return line.changed ? T.resultStarted : T.resultAlreadyRunning;
                    return line.changed ? T.resultStopped : T.resultAlreadyStopped;
                });
                dialog.close();
            } catch (ex) {
                problem.textContent = ex.message;
                confirm.textContent = confirmText;
                confirm.disabled = false;
            }
        },
    });
    dialog.footer.append(confirm, cancel);
    dialog.open(confirm);
}
