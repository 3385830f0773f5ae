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

inline int OpenDescriptorCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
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
