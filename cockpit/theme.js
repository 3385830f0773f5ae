// Cockpit's light and dark themes: the shell keeps the choice in its local storage as
// "shell:style" (auto, light or dark) and says when it changes; the page follows, as
// Cockpit's own pages do, by a class on its root element. The page stores nothing.

const DARK_CLASSES = ["pf-theme-dark", "pf-v5-theme-dark", "pf-v6-theme-dark"];

function chosenStyle(fromEvent) {
    if (fromEvent)
        return fromEvent;
    try {
        return window.localStorage.getItem("shell:style") || "auto";
    } catch (ex) {
        return "auto";
    }
}

export function followTheme() {
    const media = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
    const apply = style => {
        const chosen = chosenStyle(style);
        const dark = chosen === "dark" || (chosen === "auto" && media !== null && media.matches);
        for (const name of DARK_CLASSES)
            document.documentElement.classList.toggle(name, dark);
    };
    apply();
    window.addEventListener("storage", event => {
        if (event.key === "shell:style")
            apply();
    });
    window.addEventListener("cockpit-style", event => apply(event.detail && event.detail.style));
    if (media !== null)
        media.addEventListener("change", () => apply());
}
