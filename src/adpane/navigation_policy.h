#pragma once

#include <QUrl>

// Where the advertisement page may take the pane. The page is someone else's and treated as
// hostile: its main frame stays on the advertisement's own origin (scheme, host and port of the
// address the client asked for), so that a click never leaves the advertisement in the pane for
// another site's page until the next hourly reload. A link to another web site opens in the
// user's web browser instead, where the user can see where it leads; an address of any other
// scheme is refused, so that the page never has a program of the desktop started. The page may
// still load what it needs from anywhere (images, scripts, frames), inside the engine's sandbox.

enum class NavigationVerdict
{
    Load,          // in the pane
    OpenInBrowser, // in the user's web browser, if the user asked for it (see the pane)
    Refuse,
};

enum class NavigationCause
{
    LinkClicked, // a link followed in the frame it is in
    NewWindow,   // a link or a script asking for a new window or tab
    Other,       // the client's own load, a reload, a redirect, a form, a script, back or forward
};

// What becomes of the page's wish to show `target` in its main frame (or in a frame inside it,
// when `mainFrame` is false), `advertisement` being the address the client asked for.
//
// - A new window is never made: a web address opens in the browser, anything else is refused.
// - A frame inside the page may load any web address (http, https) and the engine's own kinds
//   of page (data, blob, about); nothing else.
// - The main frame loads what is on the advertisement's origin, a redirect included: a redirect
//   to elsewhere is refused, also that of the advertisement's own address, whose origin is the
//   one the client was built with. A followed link to a web address elsewhere opens in the
//   browser. Everything else elsewhere (a form, a script, a redirect) is refused.
NavigationVerdict JudgeNavigation(const QUrl &advertisement, const QUrl &target,
                                  NavigationCause cause, bool mainFrame);
