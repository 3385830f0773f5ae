#pragma once

#include <QBasicTimer>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <unordered_set>

// One-shot timers for thousands of sessions at once, on one Qt timer. Qt keeps its own timers
// in one list that every start and every stop walks, which five thousand sessions, each
// starting a timer at every step, turn into most of a program's work: gorvath-ctl's on a fleet,
// and the demo service's when it plays one. Here, timers of the same length end in the order
// they were started, so each length keeps a plain queue in that order: starting, stopping and
// ending one costs the same among thousands as alone. Such programs have a few lengths (the
// protocol's delays, a time limit, a time-out).
class Deadlines : public QObject
{
    Q_OBJECT

public:
    using Ticket = std::uint64_t;

    explicit Deadlines(QObject *parent = nullptr);

    // Calls `due` once, from the event loop, no sooner than `length` from now, unless stopped
    // first. Calls that fall due together run in the order they were started.
    Ticket start(std::chrono::milliseconds length, std::function<void()> due);
    // Stopping a timer that has run or was stopped does nothing. Once none runs, nothing
    // wakes the event loop for them.
    void stop(Ticket ticket);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        Clock::time_point end;
        Ticket ticket;
        std::function<void()> due;
    };

    void rearm();

    std::map<std::chrono::milliseconds::rep, std::deque<Entry>> m_queues; // by length
    std::unordered_set<Ticket> m_running;
    QBasicTimer m_timer;
    Clock::time_point m_armedFor; // the end the Qt timer waits for, while it runs
    bool m_dispatching = false;   // calls that start timers wait for the rearm after them
    Ticket m_nextTicket = 1;
};
