#pragma once

#include <QByteArray>
#include <QByteArrayList>

// What the advertisement pane's program and the web engine's processes write on their standard
// error, on its way to the client's: the lines that tell the user something, and they only, made
// safe for a terminal.
//
// - Fontconfig's own complaints are left out. The engine's page processes run in a sandbox that
//   holds no file system at all, where fontconfig, when the engine calls it there (for its own
//   page of an address it cannot reach, the product's where its host does not resolve), cannot
//   read the system's configuration and says so. They draw with the fonts that the pane's own
//   process, outside the sandbox, finds for them all the same. A real fault in the user's font
//   configuration the client itself, which reads the same configuration, says.
// - Every byte outside printable ASCII shows as "\xNN": a process of the engine's that the page
//   took over must not reach the terminal's controls.
// - A line longer than kMostLineBytes is cut there, with " [...]" after it, and the rest of it
//   left out: nothing piles up waiting for the end of a line.
class PaneOutput
{
public:
    static constexpr qsizetype kMostLineBytes = 4096;

    // The lines to show that `received` completes, each ended by "\n".
    QByteArrayList take(const QByteArray &received);
    // The unfinished line, when nothing more comes (the pane has ended); nothing when there is
    // none or it is not to be shown.
    QByteArrayList finish();

private:
    void end(QByteArrayList &shown, bool cut);

    QByteArray m_line;
    bool m_skipping = false; // the rest of a line already cut
};
