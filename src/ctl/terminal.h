#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QObject;

bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// Shows `prompt` on standard error and reads one line from standard input, a terminal, with
// its echo off. Nothing at the end of the input; UsageError for a line longer than a password.
std::optional<QString> ReadHiddenLine(const QString &prompt);

// The longest line that a password may be, on a terminal or on standard input.
inline constexpr std::size_t kLongestPasswordLine = 4096;

// One line of standard input into `line`, without its line end, a byte at a time, so that nothing
// after the line is taken from whoever reads on; every copy but `line` is wiped. Failed leaves
// errno as the read set it; what was read stays in `line`.
enum class LineRead
{
    Line,    // a line, or the last bytes of the input
    End,     // the input ended before anything was read
    TooLong, // more than `longest` bytes without a line end: `line` is wiped
    Failed,
};
LineRead ReadLineWiping(Bytes &line, std::size_t longest);
// The text of `line`, less a "\r" that ends it (a line ended the DOS way), read in the
// locale's encoding; `line` is wiped.
QString TakeLineText(Bytes &line);

// While it lives, what is typed on standard input, when that is a terminal, does not show (the
// line end does). The terminal's settings are put back when it goes, whichever way, and by
// Ctrl+C, Ctrl+\, SIGTERM and a hang-up before they end the tool.
class EchoOff
{
public:
    enum class TypedAhead
    {
        Dropped, // what was typed before, which showed, is not read (after a question)
        Kept,    // it is read: standard input given without a question
    };
    explicit EchoOff(TypedAhead typedAhead);
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

    bool onTerminal() const { return m_terminal; }

private:
    bool m_terminal = false;
    int m_when;
    struct Handlers;
    std::unique_ptr<Handlers> m_previous;
};

// Ctrl+C (SIGINT) and SIGTERM. Until the connections start, the tool ends at once, with
// 128 + the signal's number (130 for Ctrl+C) and the terminal's echo back on. Once
// RouteInterrupts has named a handler, the signal reaches it from the event loop instead, so
// that it can drop the connections itself, and no message goes out cut short to look whole.
void InstallInterruptHandlers();
void RouteInterrupts(QObject *context, std::function<void(int signal)> handler);
