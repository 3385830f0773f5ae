#pragma once

#include <QTimer>

// The window's timers repeat until their handler disarms them, and arming a timer that is
// already armed must not restart its countdown. QTimer::start() would restart it.
inline void armTimer(QTimer *timer)
{
    if (!timer->isActive())
        timer->start();
}
