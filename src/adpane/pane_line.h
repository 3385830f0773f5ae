#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <optional>

class QProcess;
class QString;

// The line between the client and its advertisement pane (pane_protocol.h): a connected pair of
// stream sockets, made anew for every start of the pane. Both ends are closed on exec; only the
// pane's program itself receives its end, and the pane closes it on exec again at once, so that
// none of the web engine's processes, nor any program the pane starts, can speak to the client.

// Starts the pane's `program` in `process` on a new line, with its end of it as the one
// descriptor the program inherits beyond its standard ones (named by PaneLineArgument: of what
// the client holds open across an exec, nothing else), and its standard input and output on the
// null device. Returns the client's end, which the caller
// owns; nothing, and nothing started, when no line could be made.
std::optional<int> StartPaneProgram(QProcess &process, const QString &program);

// The pane's end, named by its arguments: checked to be a stream socket and closed on exec
// from here on. Nothing when the arguments name none or it is no socket.
std::optional<int> TakePaneLine(int argc, const char *const *argv);

// Sends `line` whole on the line `descriptor`; false when the other end is gone, or too busy to
// take it now: a line is never half sent, and never waited for.
bool SendPaneLine(int descriptor, const QByteArray &line);

// One end of the line, read as it comes: hands over each whole line, "\n" included. A line
// longer than kPaneMaxLine is not the other side's: it is skipped to its end, unread. Owns the
// descriptor and closes it when destroyed.
class PaneChannel : public QObject
{
public:
    explicit PaneChannel(int descriptor, QObject *parent = nullptr);
    ~PaneChannel() override;
    PaneChannel(const PaneChannel &) = delete;
    PaneChannel &operator=(const PaneChannel &) = delete;

    bool send(const QByteArray &line) { return SendPaneLine(m_descriptor, line); }

    // Must not destroy the channel.
    std::function<void(const QByteArray &line)> onLine;
    // The other end has closed (or the line failed): nothing more comes.
    std::function<void()> onClosed;

private:
    void readAvailable();
    void takeLines();

    int m_descriptor;
    QSocketNotifier m_notifier;
    QByteArray m_received;
    bool m_skipping = false; // inside a line too long, up to its end
};
