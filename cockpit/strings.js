// Every English text of the page, in one place, so that a translation replaces this file
// alone. A text with {0}, {1}... takes values through format(); the values are always put into
// the page as text.

export const T = {
    title: "Gorvath services",
    loading: "Reading the services file…",
    noServicesFile: "There is no services file yet ({0}). Add a service to make one.",
    noServices: "The services file {0} lists no service. Add one.",
    servicesFile: "Services file: {0}",
    count: "{0} services, {1} down, {2} stopped, {3} drifted",
    countShown: "{0} shown",

    // the tool bar
    filterName: "Name pattern",
    filterNameHint: "Shell pattern: eu* or web[12]",
    filterGroup: "Group",
    allGroups: "All groups",
    interval: "Refresh every (seconds)",
    applyInterval: "Set the interval",
    desired: "Compare with",
    desiredButton: "Compare with…",
    desiredNone: "Nothing",
    desiredPath: "A file of mine",
    desiredUpload: "An uploaded file",
    desiredPathLabel: "Path of the rules file",
    desiredUploadLabel: "Rules file to upload",
    desiredUse: "Compare",
    desiredChosen: "Comparing with {0}",
    desiredNoneChosen: "Not compared with a rules file",
    desiredMissing: "There is no file {0}.",
    desiredNoUpload: "Choose the file to upload.",
    desiredTooLarge: "{0} is larger than a rules file can be ({1} MiB).",
    backup: "Download a backup",
    backupDone: "Backup of {0} services downloaded as {1}.",
    backupMissing: "Not in the backup, as they did not answer: {0}",
    startSelected: "Start selected",
    stopSelected: "Stop selected",
    restoreSelected: "Restore selected",
    addService: "Add a service",
    selectAll: "Select every service shown",
    selectOne: "Select {0}",
    watchEnded: "The live view stopped: {0}",
    watchRestart: "Restart the live view",
    toolFailed: "gorvath-ctl: {0}",
    toolMissing: "gorvath-ctl could not be run: {0}. Is the gorvath-client package installed?",
    dismiss: "Dismiss",

    // the table
    tableCaption: "The services of the services file",
    colSelect: "Select",
    colService: "Service",
    colAddress: "Address",
    colGroups: "Groups",
    colAnswer: "Answer",
    colMessage: "Message",
    colState: "State",
    colRules: "Rules",
    colTime: "Last answer",
    colResult: "Last action",
    colActions: "Actions",
    sortBy: "Sort by {0}",
    answered: "answered",
    waiting: "waiting",
    running: "running",
    stopped: "stopped",
    unknown: "—",
    rulesMatch: "match",
    rulesDrift: "drifted",
    rulesDriftFields: "drifted: {0} fields",
    rulesNotCompared: "—",
    never: "never",
    kind: {
        "refused": "refused",
        "unreachable": "unreachable",
        "timed-out": "timed out",
        "not-verified": "not verified",
        "bad-configuration": "bad configuration",
    },

    // each row's controls: the action and the service, as screen readers and tests read them
    start: "Start",
    stop: "Stop",
    rules: "Rules",
    password: "Password",
    change: "Change",
    remove: "Remove",
    startOf: "Start {0}",
    stopOf: "Stop {0}",
    rulesOf: "Rules of {0}",
    passwordOf: "Password of {0}",
    changeOf: "Change {0}",
    removeOf: "Remove {0}",
    driftOf: "Differences of {0}",

    // start and stop
    confirmStartTitle: "Start services",
    confirmStopTitle: "Stop services",
    willStart: "{0}: will be started",
    willStop: "{0}: will be stopped",
    alreadyRunning: "{0}: runs already; nothing is sent",
    alreadyStopped: "{0}: is stopped already; nothing is sent",
    stateUnknownStart: "{0}: state not known yet; it is started if it is not running",
    stateUnknownStop: "{0}: state not known yet; it is stopped if it runs",
    startOne: "Start {0}",
    startMany: "Start {0} services",
    stopOne: "Stop {0}",
    stopMany: "Stop {0} services",
    cancel: "Cancel",
    close: "Close",
    working: "Working…",
    resultStarted: "started",
    resultStopped: "stopped",
    resultAlreadyRunning: "already running",
    resultAlreadyStopped: "already stopped",
    resultApplied: "rules applied",
    resultUnchanged: "rules already so",
    resultFailed: "failed: {0}: {1}",
    resultPassword: "password kept",
    nothingSelected: "Select one or more services first.",

    // rules
    rulesTitle: "Rules of {0}",
    rulesLoading: "Fetching the rules of {0}…",
    rulesForbidden: "Tick what is forbidden:",
    rulesKept: "The service keeps these itself: they are shown, and cannot be sent.",
    preview: "Preview the differences",
    apply: "Apply the rules",
    noDifference: "Nothing would change.",
    differencesTitle: "What would change",
    differenceLine: "{0}: {1} → {2}",
    rulesAppliedFor: "The rules of {0} were applied and read back.",
    rulesUnchangedFor: "{0} has these rules already: nothing was sent.",
    on: "on",
    off: "off",

    // backup, drift, restore
    driftTitle: "Differences of {0} from {1}",
    driftNone: "{0} matches the file.",
    driftField: "{0}: the service has {1}, the file {2}",
    restoreTitle: "Restore services from {0}",
    restoreNothing: "{0}: nothing would change",
    restoreNoRules: "{0}: the file has no rules for it; it is left as it is",
    restoreService: "{0}: {1} fields would change",
    restoreOne: "Restore {0}",
    restoreMany: "Restore {0} services",
    restoreNeedsFile: "Choose a rules file to compare with first.",
    uploadRead: "{0} (uploaded)",

    // inventory
    addTitle: "Add a service",
    changeTitle: "Change {0}",
    removeTitle: "Remove {0}",
    removeConfirm: "Remove {0} from the services file? Its line is taken out; nothing is sent to the service.",
    removeButton: "Remove {0}",
    fieldName: "Name",
    fieldNameHint: "Letters, digits, . _ and -; may be left empty",
    fieldAddress: "Address",
    fieldPort: "Port",
    fieldGroups: "Groups",
    fieldGroupsHint: "Separated by commas",
    addressNeeded: "Give the service's address.",
    oneWordEach: "The name, the address, the port and each group are one word each, without a blank or a \"#\"; the name and the address hold no \"=\" or \":\".",
    save: "Save",
    saveAdd: "Add the service",
    fileChanged: "The services file changed meanwhile; it has been read again. Make the change once more.",
    inventorySaved: "The services file {0} was saved.",
    servicesFileUnknown: "Where the services file is is not known yet: the page is still reading it. Try again in a moment.",

    // passwords
    passwordTitle: "Password of {0}",
    passwordLabel: "New password",
    passwordNote: "It is handed to gorvath-ctl on its standard input and kept in your keyring, or else in a file that only you can read. It is never shown again.",
    passwordSet: "Set the password",
    passwordKeptKeyring: "The password of {0} is kept in the keyring.",
    passwordKeptFile: "The password of {0} is kept in {1}.",
    passwordChecked: "{0} answered with it: {1}.",
    passwordCheckFailed: "{0} was checked with it: {1}: {2}",
    passwordEmpty: "Type a password.",
};

export function format(template, ...values) {
    return template.replace(/\{(\d+)\}/g, (whole, index) => {
        const value = values[Number(index)];
        return value === undefined ? whole : String(value);
    });
}

// A failure's kind as the tool names it (its "error"."kind"), in the page's words.
export function kindText(kind) {
    return T.kind[kind] || String(kind || "");
}

// A failure the tool said of a service (a line's "error"): its kind and message in `template`,
// after the `leading` values its first places take.
export function failureText(error, template = T.resultFailed, ...leading) {
    const e = error || {};
    return format(template, ...leading, kindText(e.kind), String(e.message || ""));
}

// The window's captions of the 57 rule fields, grouped as the window groups them: the five tab
// pages (fields 0 to 9, then 17 to 56 ten a page), the group "Rules apply to" (11 to 15), and
// "Other rules" (10, 16, and the kick message, the free text).
const RULE_NAMES = [
    "Bad language",
    "Flooding",
    "Advertising",
    "Shouting (capital letters)",
    "Colour codes",
    "Nickname changes",
    "Repeated messages",
    "Private messages to the bot",
    "Join/part flood",
    "Clone connections",
];
const PAGES = ["Guests", "Members", "Regulars", "Operators", "Admins"];
const PAGE_FIRST_FIELD = [0, 17, 27, 37, 47];

export const RULE_GROUPS = [
    ...PAGES.map((page, index) => ({
        caption: page,
        heading: T.rulesForbidden,
        fields: RULE_NAMES.map((name, row) => ({ field: PAGE_FIRST_FIELD[index] + row, caption: name })),
    })),
    {
        caption: "Rules apply to",
        fields: PAGES.map((page, row) => ({ field: 11 + row, caption: page })),
    },
    {
        caption: "Other rules",
        fields: [
            { field: 10, caption: "Keep statistics" },
            { field: 16, caption: "Log every kick" },
        ],
        freeText: "Kick message:",
    },
];

// The fields that the save message carries: flags 0 to 16 and the free text.
export function sentByApply(field) {
    return field <= 16;
}
