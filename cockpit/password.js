// A service's password, set from the page: typed into a password field, handed to
// `gorvath-ctl password set` on its standard input (never an argument, the address or the
// page's storage), kept in the keyring when the session has one, else in a file only the user
// can read; the field is emptied at once and the password never shown again. The service is
// then checked with it.

import { Dialog, button, el, uniqueId } from "./dom.js";
import { T, failureText, format } from "./strings.js";
import { toolMessage } from "./tool.js";

export function setPassword(page, record) {
    const dialog = new Dialog(format(T.passwordTitle, record.label));
    const id = uniqueId("password");
    const input = el("input", {
        type: "password", id, class: "gv-input", autocomplete: "new-password",
        spellcheck: "false", "aria-describedby": `${id}-note`,
    });
    const status = el("p", { class: "gv-dialog-status", role: "status" });
    const problem = dialog.problem;
    const form = el("form", { class: "gv-form" },
                    el("div", { class: "gv-field" }, el("label", { for: id }, T.passwordLabel), input,
                       el("span", { class: "gv-hint", id: `${id}-note` }, T.passwordNote)),
                    status, problem);
    const submit = button(T.passwordSet, { kind: "primary", type: "submit" });
    const close = button(T.close, { onClick: () => dialog.close() });
    form.append(el("div", { class: "gv-form-buttons" }, submit, close));
    dialog.node.addEventListener("close", () => { input.value = "" });
    form.addEventListener("submit", async event => {
        event.preventDefault();
        problem.textContent = "";
        status.textContent = "";
        if (input.value === "") {
            problem.textContent = T.passwordEmpty;
            return;
        }
        let secret = input.value + "\n";
        input.value = "";
        submit.disabled = true;
        status.textContent = T.working;
        try {
            const kept = await page.tool(["password", "set", record.label, "--password-stdin", "--json"], { input: secret });
            secret = "";
            const line = kept.lines[0] || {};
            if (kept.status !== 0) {
                status.textContent = "";
                problem.textContent = format(T.toolFailed, toolMessage(kept.err, { everyLine: true }));
                return;
            }
            const where = line.kept === "file"
                ? format(T.passwordKeptFile, record.label, String(line.passwordFile || ""))
                : format(T.passwordKeptKeyring, record.label);
            status.textContent = where;
            // Checked at once with it.
            const checked = await page.tool(["status", "-s", record.label, "--json"]);
            const answer = checked.lines.find(l => String(l.service) === record.label);
            if (answer) {
                page.takeResults([answer], () => T.resultPassword);
                if (answer.ok === true) {
                    status.textContent = `${where} ${format(T.passwordChecked, record.label, answer.running ? T.running : T.stopped)}`;
                } else {
                    problem.textContent = failureText(answer.error, T.passwordCheckFailed, record.label);
                }
            }
            page.load();
        } catch (ex) {
            status.textContent = "";
            problem.textContent = ex.message;
        } finally {
            secret = "";
            submit.disabled = false;
        }
    });
    dialog.body.append(form);
    dialog.open(input);
}
