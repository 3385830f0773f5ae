// The one way to the services: gorvath-ctl, run through Cockpit as the user who logged in,
// with an argument list (never a shell), its JSON lines read back. The page speaks no protocol
// of its own.

/* global cockpit */

const TOOL = "gorvath-ctl";
// What one run may print before the page stops reading it: ten thousand services' rules are
// a few MiB.
const MOST_OUTPUT = 64 * 1024 * 1024;
// The longest line a live view keeps waiting for its end.
const LONGEST_LINE = 1024 * 1024;

export class ToolError extends Error {
    constructor(message, { missing = false } = {}) {
        super(message);
        this.missing = missing;
    }
}

// The first line of what the tool said on its standard error (all of it with `everyLine`),
// without its "gorvath-ctl: ".
export function toolMessage(text, { everyLine = false } = {}) {
    if (everyLine)
        return String(text || "").trim().replace(/^gorvath-ctl: /, "");
    const line = String(text || "").split("\n").find(l => l.trim() !== "") || "";
    return line.replace(/^gorvath-ctl: /, "");
}

function spawn(args) {
    return cockpit.spawn([TOOL, ...args], { err: "message" });
}

function problemOf(ex) {
    const missing = ex && (ex.problem === "not-found" || ex.problem === "access-denied");
    return new ToolError((ex && (ex.message || ex.problem)) || String(ex), { missing });
}

// Runs the tool to its end. `input`, when given, is its whole standard input. Resolves to
// { status, lines, err }: the exit status, the JSON objects of its output in order, and its
// standard error; rejects with a ToolError when it could not run or printed what is no JSON.
export function runTool(args, { input } = {}) {
    return new Promise((resolve, reject) => {
        let out = "";
        let tooMuch = false;
        const proc = spawn(args);
        proc.stream(chunk => {
            if (out.length + chunk.length > MOST_OUTPUT) {
                tooMuch = true;
                proc.close("terminated");
                return;
            }
            out += chunk;
        });
        const tooLong = () => new ToolError("its output was too long to read");
        const finish = (status, err) => {
            // It may have ended by itself before the page's close took.
            if (tooMuch) {
                reject(tooLong());
                return;
            }
            try {
                resolve({ status, lines: parseLines(out), err: err || "" });
            } catch (ex) {
                reject(ex);
            }
        };
        proc.then(() => finish(0, ""))
                .catch(ex => {
                    // Stopped by the page for its output: the reason is that, not "terminated".
                    if (tooMuch)
                        reject(tooLong());
                    else if (ex && typeof ex.exit_status === "number")
                        finish(ex.exit_status, ex.message);
                    else if (ex && ex.exit_signal)
                        reject(new ToolError(ex.message || ex.exit_signal));
                    else
                        reject(problemOf(ex));
                });
        if (input !== undefined)
            proc.input(input);
    });
}

export function parseLines(text) {
    const objects = [];
    for (const line of text.split("\n")) {
        if (line.trim() === "")
            continue;
        let object;
        try {
            object = JSON.parse(line);
        } catch (ex) {
            throw new ToolError("it printed a line that is no JSON");
        }
        if (object === null || typeof object !== "object" || Array.isArray(object))
            throw new ToolError("it printed a line that is no JSON object");
        objects.push(object);
    }
    return objects;
}

// A run of the tool that goes on: `watch --json`. Each JSON line it prints is handed to
// onLine as it comes; onEnd gets why it ended (null when stopped by the page).
export class LiveRun {
    constructor(args, { input, onLine, onEnd }) {
        this.stopped = false;
        this.rest = "";
        this.proc = spawn(args);
        this.proc.stream(chunk => this.take(chunk, onLine));
        this.proc.then(() => this.ended(onEnd, ""))
                .catch(ex => this.ended(onEnd, ex && (ex.message || ex.problem || ex.exit_signal)));
        if (input !== undefined)
            this.proc.input(input);
    }

    take(chunk, onLine) {
        if (this.stopped)
            return;
        const text = this.rest + chunk;
        const lines = text.split("\n");
        this.rest = lines.pop();
        if (this.rest.length > LONGEST_LINE)
            this.rest = "";
        const objects = [];
        for (const line of lines) {
            if (line.trim() === "")
                continue;
            try {
                const object = JSON.parse(line);
                if (object && typeof object === "object")
                    objects.push(object);
            } catch (ex) {
                // A line cut by a crash: the next round says it again.
            }
        }
        if (objects.length > 0)
            onLine(objects);
    }

    ended(onEnd, why) {
        if (this.stopped)
            return;
        this.stopped = true;
        onEnd(toolMessage(why) || "it ended");
    }

    stop() {
        if (this.stopped)
            return;
        this.stopped = true;
        this.proc.close("terminated");
    }
}
