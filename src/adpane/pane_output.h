#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <chrono>
#include <memory>
#include <thread>

// What the advertisement pane's program and the web engine's processes write on their standard
// error, on its way to the client's: the lines that tell the user something, and they only, made
// safe for a terminal. The pane's program reads it on a pipe of its own (PaneOutputRelay), so
// that no process of the engine's, the page's renderer least of all, holds anything of the
// client's.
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

// How much of the pane's output may reach the terminal as time goes: kMostBurstBytes at once,
// then kBytesPerSecond. The page's renderer, once the page has taken it over, writes whatever it
// likes: it fills neither the user's terminal nor the journal.
class PaneOutputBudget
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr qsizetype kMostBurstBytes = 65536;
    static constexpr qsizetype kBytesPerSecond = 4096;

    explicit PaneOutputBudget(Clock::time_point start) : m_last(start) {}

    // Takes `bytes` at `now`: false, and nothing taken, when the budget holds fewer.
    bool take(qsizetype bytes, Clock::time_point now);

private:
    qint64 m_milliBytes = qint64(kMostBurstBytes) * 1000; // what is left, in thousandths
    Clock::time_point m_last;
};

// Carries what is written on `input` to `output` as PaneOutput shows it, within a
// PaneOutputBudget, on two threads of its own: one reads `input` as it comes and never stops
// for anything else, the other writes on `output` however long that takes (a terminal the user
// holds with Ctrl+S, a pipe that nobody reads). So neither the pane's event loop nor any process
// writing on `input` ever waits for the terminal. What `output` cannot take yet waits, up to
// kMostWaitingBytes; the lines beyond that or beyond the budget are left out, and a line says
// how many, once there is room again.
class PaneOutputRelay
{
public:
    static constexpr qsizetype kMostWaitingBytes = 65536;
    // How long the end waits for `output` to take what is left.
    static constexpr std::chrono::milliseconds kLastWriteTime{500};

    // Owns both descriptors.
    PaneOutputRelay(int input, int output);
    // Reads what is written on `input` already, and gives `output` what is left to show, for
    // kLastWriteTime at most.
    ~PaneOutputRelay();
    PaneOutputRelay(const PaneOutputRelay &) = delete;
    PaneOutputRelay &operator=(const PaneOutputRelay &) = delete;

    // The line that says that `lines` lines were left out.
    static QByteArray leftOutNote(qint64 lines);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_reader;
    std::thread m_writer;
};
