#pragma once

#include <QUrl>

#include <chrono>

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
    Redirect,    // the server's answer to the address last asked for sends the frame elsewhere
    Other,       // the client's own load, a reload, a form, a script, back or forward
};

// What becomes of the page's wish to show `target` in its main frame (or in a frame inside it,
// when `mainFrame` is false), `advertisement` being the address the client asked for.
//
// - A new window is never made: a web address opens in the browser, anything else is refused.
// - A frame inside the page may load any web address (http, https) and the engine's own kinds
//   of page (data, blob, about); nothing else.
// - The main frame loads what is on the advertisement's origin, a redirect included. A followed
//   link to a web address elsewhere opens in the browser. Everything else elsewhere (a form, a
//   script, a redirect) is refused; PageNavigation follows the advertisement's own redirects.
NavigationVerdict JudgeNavigation(const QUrl &advertisement, const QUrl &target,
                                  NavigationCause cause, bool mainFrame);

// Whether a redirect from `from` to `to`, another origin, is one of the two that web servers
// make of their own addresses, and nothing more:
// - the same host, from http up to https, on https's default port when `from` is on http's
//   (otherwise on the same port: as a browser upgrades an address that asks for https only);
// - the host and its "www." form, either way, with the same scheme and port;
// or both at once (http://example.org to https://www.example.org). Never from https down to
// http.
bool IsRedirectWithinItsSite(const QUrl &from, const QUrl &to);

// Where the advertisement page may take the pane's main frame, from one navigation to the
// next: JudgeNavigation, on the origin of the advertisement's address, with one exception. A
// redirect of the advertisement's own address, or of where such a redirect has taken the frame,
// is followed to another origin when IsRedirectWithinItsSite() says so, at most twice in a row
// (http://example.org to https://example.org to https://www.example.org); the origin it ends
// on is the page's own from then on, for its links and its later navigations.
class PageNavigation
{
public:
    // The client's load of the advertisement at `address`: its origin is the page's own.
    void start(const QUrl &address);

    NavigationVerdict judge(const QUrl &target, NavigationCause cause, bool mainFrame);

    // The origin the main frame is held to, as an address on it.
    QUrl site() const { return m_site; }

private:
    QUrl m_advertisement;
    QUrl m_site;
    // The address whose redirect is the advertisement's own, while the frame is on its way
    // from the advertisement's address; empty otherwise.
    QUrl m_redirected;
    int m_origins = 0; // redirects to another origin followed on the way
};

// The one address that a press of the user's lets the pane open in the user's web browser: the
// link that was under the pointer when the button went down, once, within a second. A script
// of the page may follow links, click them or open windows whenever it likes, but the browser
// opens only for the link the user pressed, and only as it is followed by that press's click:
// a script cannot send the browser elsewhere at a press beside the link, nor to another address
// at a press on it, nor to the pressed link itself later on. The second starts again when the
// button comes up over the same link, so that a slow click still opens it.
class PressedLink
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLasts{1000};

    // A button went down with the link `underPointer` under the pointer (empty: no link).
    void press(const QUrl &underPointer, Clock::time_point at);
    // The button came up with `underPointer` under the pointer.
    void release(const QUrl &underPointer, Clock::time_point at);
    // Whether `target` may open in the browser at `at`: it is the link pressed, within its
    // second, and not opened yet. Once true, false until the next press.
    bool take(const QUrl &target, Clock::time_point at);

private:
    QUrl m_link; // empty once taken
    Clock::time_point m_until;
};
