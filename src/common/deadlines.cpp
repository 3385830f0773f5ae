#include "common/deadlines.h"

#include <QTimerEvent>

#include <algorithm>
#include <optional>
#include <utility>

Deadlines::Deadlines(QObject *parent) : QObject(parent) {}

Deadlines::Ticket Deadlines::start(std::chrono::milliseconds length, std::function<void()> due)
{
    const Ticket ticket = m_nextTicket++;
    const Clock::time_point end = Clock::now() + length;
    m_queues[length.count()].push_back({end, ticket, std::move(due)});
    m_running.insert(ticket);
    // The Qt timer is set again only for an end before the one it waits for.
    if (!m_dispatching && (!m_timer.isActive() || end < m_armedFor))
        rearm();
    return ticket;
}

void Deadlines::stop(Ticket ticket)
{
    // The entry stays in its queue, and is dropped when it reaches the front.
    m_running.erase(ticket);
    // With none left, the Qt timer would still come for the entry it was set for: a tool that
    // waits between rounds of work must not wake for timers that were stopped.
    if (m_running.empty() && !m_dispatching) {
        m_queues.clear();
        m_timer.stop();
    }
}

void Deadlines::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    m_dispatching = true;
    const Clock::time_point now = Clock::now();
    for (;;) {
        // The earliest end among the queues' fronts; each call may start or stop others.
        std::deque<Entry> *earliest = nullptr;
        for (auto &[length, queue] : m_queues) {
            while (!queue.empty() && !m_running.contains(queue.front().ticket))
                queue.pop_front();
            if (!queue.empty() && (!earliest || queue.front().end < earliest->front().end))
                earliest = &queue;
        }
        if (!earliest || earliest->front().end > now)
            break;
        Entry entry = std::move(earliest->front());
        earliest->pop_front();
        m_running.erase(entry.ticket);
        entry.due();
    }
    m_dispatching = false;
    rearm();
}

void Deadlines::rearm()
{
    std::optional<Clock::time_point> earliest;
    for (auto &[length, queue] : m_queues) {
        while (!queue.empty() && !m_running.contains(queue.front().ticket))
            queue.pop_front();
        if (!queue.empty() && (!earliest || queue.front().end < *earliest))
            earliest = queue.front().end;
    }
    if (!earliest) {
        m_timer.stop();
        return;
    }
    // Rounded up to whole milliseconds: a call never comes early. Should the Qt timer fire a
    // little before the end all the same, the end is looked at again and the timer set anew.
    m_armedFor = *earliest;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - Clock::now());
    m_timer.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)),
                  Qt::PreciseTimer, this);
}
