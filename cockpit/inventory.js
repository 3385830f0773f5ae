// The services file, edited from the page: a service added, changed or removed. The file is
// read with its tag, changed line by line (services_file.js), checked by the tool as it will
// read it, and replaced atomically only if nobody changed it meanwhile.

/* global cockpit */

import { Dialog, button, el, uniqueId } from "./dom.js";
import { DEFAULT_PORT, addLine, changeLine, lineNames, oneWord, removeLine } from "./services_file.js";
import { T, format } from "./strings.js";

const LARGEST_SERVICES_FILE = 16 * 1024 * 1024;

function readWithTag(file) {
    return new Promise((resolve, reject) => {
        file.read().then((content, tag) => resolve([content, tag]), reject);
    });
}

// Changes the services file with `change(text)`, which returns the new text; throws with the
// tool's words when it would refuse the result.
async function changeServicesFile(page, change) {
    const path = page.servicesFile.file;
    if (!path)
        throw new Error(T.servicesFileUnknown);
    // The first service: the tool makes the file, and its folder, for the user alone.
    if (!page.servicesFile.exists)
        await page.tool(["inventory", "init", "--json"]);
    const file = cockpit.file(path, { max_read_size: LARGEST_SERVICES_FILE });
    try {
        const [content, tag] = await readWithTag(file);
        const text = change(content === null ? "" : content);
        await page.tool(["inventory", "check", "-", "--json"], { input: text });
        try {
            await file.replace(text, tag);
        } catch (ex) {
            if (ex && ex.problem === "change-conflict") {
                page.load();
                throw new Error(T.fileChanged);
            }
            throw new Error(format(T.toolFailed, (ex && (ex.message || ex.problem)) || String(ex)));
        }
    } finally {
        file.close();
    }
    page.notify(format(T.inventorySaved, path), "success");
    await page.load();
}

// The line the inventory gave the service must give it still.
function stillThere(text, record) {
    if (!lineNames(text, record.line, record)) {
        throw new Error(T.fileChanged);
    }
}

function field(caption, input, hint) {
    const id = uniqueId("inventory-field");
    input.id = id;
    const hintNode = hint ? el("span", { class: "gv-hint", id: `${id}-hint` }, hint) : null;
    if (hintNode)
        input.setAttribute("aria-describedby", hintNode.id);
    return el("div", { class: "gv-field" }, el("label", { for: id }, caption), input, hintNode);
}

export function editService(page, record) {
    const dialog = new Dialog(record ? format(T.changeTitle, record.label) : T.addTitle);
    const name = el("input", { type: "text", class: "gv-input", autocomplete: "off", spellcheck: "false", dataset: { field: "name" } });
    const address = el("input", { type: "text", class: "gv-input", autocomplete: "off", spellcheck: "false", dataset: { field: "address" } });
    const port = el("input", { type: "number", class: "gv-input gv-input-short", min: "1", max: "65535", dataset: { field: "port" } });
    const groups = el("input", { type: "text", class: "gv-input", autocomplete: "off", spellcheck: "false", dataset: { field: "groups" } });
    if (record) {
        name.value = record.named ? record.label : "";
        address.value = record.address;
        port.value = String(record.port);
        groups.value = record.groups.join(",");
    } else {
        port.value = String(DEFAULT_PORT);
    }
    const problem = dialog.problem;
    // The tool is the judge of what a line may hold (inventory check), not the browser.
    const form = el("form", { class: "gv-form", novalidate: true },
                    field(T.fieldName, name, T.fieldNameHint),
                    field(T.fieldAddress, address),
                    field(T.fieldPort, port),
                    field(T.fieldGroups, groups, T.fieldGroupsHint),
                    problem);
    const save = button(record ? T.save : T.saveAdd, { kind: "primary", type: "submit" });
    form.addEventListener("submit", async event => {
        event.preventDefault();
        problem.textContent = "";
        const fields = {
            name: name.value.trim(),
            address: address.value.trim(),
            port: port.value.trim(),
            groups: groups.value.split(",").map(g => g.trim()).filter(Boolean),
        };
        const words = [fields.name, fields.address, fields.port, ...fields.groups];
        if (fields.address === "") {
            problem.textContent = T.addressNeeded;
            return;
        }
        if (!words.every(oneWord) || /[=:]/.test(fields.name + fields.address)) {
            problem.textContent = T.oneWordEach;
            return;
        }
        save.disabled = true;
        try {
            await changeServicesFile(page, text => {
                if (!record)
                    return addLine(text, fields);
                stillThere(text, record);
                return changeLine(text, record.line, fields);
            });
            dialog.close();
        } catch (ex) {
            problem.textContent = ex.message;
        } finally {
            save.disabled = false;
        }
    });
    form.append(el("div", { class: "gv-form-buttons" }, save, button(T.cancel, { onClick: () => dialog.close() })));
    dialog.body.append(form);
    dialog.open(record ? address : name);
}

export function removeService(page, record) {
    const dialog = new Dialog(format(T.removeTitle, record.label));
    const problem = dialog.problem;
    dialog.body.append(el("p", {}, format(T.removeConfirm, record.label)), problem);
    const confirm = button(format(T.removeButton, record.label), {
        kind: "danger",
        onClick: async () => {
            confirm.disabled = true;
            try {
                await changeServicesFile(page, text => {
                    stillThere(text, record);
                    return removeLine(text, record.line);
                });
                dialog.close();
            } catch (ex) {
                problem.textContent = ex.message;
                confirm.disabled = false;
            }
        },
    });
    const cancel = button(T.cancel, { onClick: () => dialog.close() });
    dialog.footer.append(confirm, cancel);
    dialog.open(cancel);
}
