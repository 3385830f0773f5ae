#pragma once

// What the hostile peer and hostile file tests share: a check that the event loop kept
// turning, and the process's open descriptors and resident memory.

#include "common/sanitizers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <unistd.h>

// A 5 ms timer that remembers the longest time between two of its ticks: a handler that
// blocks the event loop (a hang, a quadratic loop over a flood) shows as a long gap.
class Heartbeat
{
public:
    // The longest the window may keep the loop from turning. Generous, for loaded machines
    // and sanitizer builds; a stall on a flood would last seconds.
    static constexpr qint64 kLongestAllowedGapMs = 500;

    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestGap = std::max(m_longestGap, m_sinceLastTick.restart());
            ++m_ticks;
            if (onTick)
                onTick();
        });
    }

    // Starts measuring afresh (building the window is not measured).
    void restart()
    {
        m_longestGap = 0;
        m_ticks = 0;
        m_sinceLastTick.start();
        m_timer.start();
    }

    qint64 longestGapMs() const { return std::max(m_longestGap, m_sinceLastTick.elapsed()); }
    int ticks() const { return m_ticks; }

    std::function<void()> onTick;

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
    qint64 m_longestGap = 0;
    int m_ticks = 0;
};

// The process's open descriptors, told apart: the event notifiers (eventfd) that each Qt
// thread's event dispatcher holds, and all the rest (sockets, pipes, files). Qt's own thread
// pool starts more of its threads on a loaded machine, up to its bound, each with its notifier:
// so notifiers may come with threads, while nothing else may stay behind.
struct OpenDescriptors
{
    int eventNotifiers = 0;
    int others = 0;
    int threads = 0; // of the process, when counted
};

inline OpenDescriptors CountOpenDescriptors()
{
    OpenDescriptors count;
    const QFileInfoList entries =
        QDir(QStringLiteral("/proc/self/fd"))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.symLinkTarget().endsWith(QLatin1String("anon_inode:[eventfd]")))
            ++count.eventNotifiers;
        else
            ++count.others;
    }
    count.threads = static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                         .size());
    return count;
}

// What the process holds in memory now, in bytes.
inline qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}
