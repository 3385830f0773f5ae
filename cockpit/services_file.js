// The lines of a services file, changed as a person would change them: one line added, changed
// or taken out, every other line, comment and blank line kept where it was. No DOM here; what
// the tool thinks of the result is asked before it is written (inventory check).

export const DEFAULT_PORT = 1200;

// A field typed into the page is one word of a line: no blank, no "#" (which begins a comment)
// and, but for the groups' commas, nothing that would be read as another word.
export function oneWord(text) {
    return !/[\s#]/.test(text);
}

export function lineFor({ name, address, port, groups }, kept = []) {
    const portText = String(port || "").trim();
    let text = (name ? `${name}=` : "") + address;
    if (portText !== "" && Number(portText) !== DEFAULT_PORT)
        text += `:${portText}`;
    if (groups.length > 0)
        text += ` group=${groups.join(",")}`;
    for (const word of kept)
        text += ` ${word}`;
    return text;
}

// The words of a line that the page does not edit (password-file=, expect=, ...), its indent
// and its comment, kept when the line is written anew.
export function splitLine(line) {
    const hash = line.indexOf("#");
    const body = hash < 0 ? line : line.slice(0, hash);
    const comment = hash < 0 ? "" : line.slice(hash);
    const indent = /^\s*/.exec(body)[0];
    // "NAME = ADDRESS" is "NAME=ADDRESS".
    const words = body.trim().replace(/^([^\s=]*)\s*=\s*/, "$1=").split(/\s+/).filter(Boolean);
    const kept = words.slice(1).filter(word => !word.startsWith("group="));
    const blanks = hash < 0 ? "" : /\s*$/.exec(body)[0] || " ";
    return { indent, kept, comment, blanks };
}

function lines(text) {
    return text === "" ? [] : text.split("\n");
}

// `text` with line `number` (from 1) changed to hold `fields`; its other words and its comment
// stay.
export function changeLine(text, number, fields) {
    const all = lines(text);
    if (number < 1 || number > all.length)
        throw new Error(`no line ${number}`);
    const { indent, kept, comment, blanks } = splitLine(all[number - 1]);
    all[number - 1] = indent + lineFor(fields, kept) + (comment ? blanks + comment : "");
    return all.join("\n");
}

export function addLine(text, fields) {
    const line = lineFor(fields);
    if (text === "" || text === null || text === undefined)
        return line + "\n";
    return text + (text.endsWith("\n") ? "" : "\n") + line + "\n";
}

export function removeLine(text, number) {
    const all = lines(text);
    if (number < 1 || number > all.length)
        throw new Error(`no line ${number}`);
    all.splice(number - 1, 1);
    return all.join("\n");
}

// Whether line `number` of `text` gives the service `record` (its NAME, or its address and
// port when it has none).
export function lineNames(text, number, record) {
    const line = lines(text)[number - 1];
    if (line === undefined)
        return false;
    const body = line.split("#")[0].trim().replace(/^([^\s=]*)\s*=\s*/, "$1=");
    const first = body.split(/\s+/)[0] || "";
    if (record.named)
        return first.startsWith(`${record.label}=`);
    const [address, port] = first.split(":");
    return address.toLowerCase() === record.address.toLowerCase() && Number(port || DEFAULT_PORT) === record.port;
}
