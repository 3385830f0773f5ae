// Small helpers to build the page. Every text goes in as a text node: nothing that comes from a
// service, a file or the tool is ever read as HTML.

export function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
        if (value === undefined || value === null || value === false)
            continue;
        if (name === "on") {
            for (const [event, handler] of Object.entries(value))
                node.addEventListener(event, handler);
        } else if (name === "dataset") {
            Object.assign(node.dataset, value);
        } else if (value === true) {
            node.setAttribute(name, "");
        } else {
            node.setAttribute(name, String(value));
        }
    }
    append(node, children);
    return node;
}

function append(node, children) {
    for (const child of children.flat()) {
        if (child === undefined || child === null || child === false)
            continue;
        node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
}

// Sets a node's text when it differs: a live round that changes nothing costs nothing.
export function setText(node, text) {
    const value = String(text);
    if (node.textContent !== value)
        node.textContent = value;
}

export function clear(node) {
    while (node.firstChild)
        node.removeChild(node.firstChild);
}

let counter = 0;
export function uniqueId(prefix) {
    counter += 1;
    return `${prefix}-${counter}`;
}

// A modal dialog (role dialog): the rest of the page is inert while it is open, the focus
// stays inside it, Escape closes it, and the focus goes back where it was.
export class Dialog {
    constructor(title, { wide = false } = {}) {
        this.titleId = uniqueId("dialog-title");
        this.heading = el("h2", { id: this.titleId, class: "gv-dialog-title" }, title);
        this.body = el("div", { class: "gv-dialog-body" });
        this.footer = el("div", { class: "gv-dialog-footer" });
        this.node = el("dialog", {
            class: wide ? "gv-dialog gv-dialog-wide" : "gv-dialog",
            role: "dialog",
            "aria-modal": "true",
            "aria-labelledby": this.titleId,
        }, this.heading, this.body, this.footer);
        // Where what went wrong is said; each dialog puts it where it reads best.
        this.problem = el("div", { class: "gv-dialog-problem", role: "alert" });
        this.opener = null;
        this.node.addEventListener("close", () => this.closed());
        this.node.addEventListener("keydown", event => this.holdFocus(event));
        this.onClose = null;
    }

    open(focus) {
        this.opener = document.activeElement;
        document.body.append(this.node);
        this.node.showModal();
        const first = focus || this.focusable()[0];
        if (first)
            first.focus();
    }

    close() {
        if (this.node.open)
            this.node.close();
    }

    focusable() {
        return [...this.node.querySelectorAll(
            "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])")]
                .filter(node => !node.disabled && !node.hidden && node.getClientRects().length > 0);
    }

    holdFocus(event) {
        if (event.key !== "Tab")
            return;
        const nodes = this.focusable();
        if (nodes.length === 0)
            return;
        const first = nodes[0];
        const last = nodes[nodes.length - 1];
        if (event.shiftKey && document.activeElement === first) {
            last.focus();
            event.preventDefault();
        } else if (!event.shiftKey && document.activeElement === last) {
            first.focus();
            event.preventDefault();
        }
    }

    closed() {
        this.node.remove();
        if (this.onClose)
            this.onClose();
        const back = this.opener;
        this.opener = null;
        if (back && back.isConnected && typeof back.focus === "function")
            back.focus();
    }
}

export function button(text, { label, kind = "secondary", onClick, disabled = false, type = "button" } = {}) {
    return el("button", {
        type,
        class: `gv-button gv-button-${kind}`,
        "aria-label": label,
        disabled,
        on: onClick ? { click: onClick } : undefined,
    }, text);
}
