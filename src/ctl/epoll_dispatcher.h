#pragma once

#include <QAbstractEventDispatcher>

#include <array>
#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>

class QSocketNotifier;

// The tool's event loop, on Linux's epoll. Qt's own loops hand the system the whole list of
// sockets at every turn (poll), which with thousands of connections costs more than the work
// the turn does: most of the tool's time went there (bench/ctl). epoll keeps the list in the
// kernel and reports only the sockets that are ready, so a turn costs what it does.
//
// Installed before the application object exists (QCoreApplication::setEventDispatcher). It
// keeps the meaning of Qt's loops: socket notifiers fire while their socket is ready (level
// triggered), timers repeat until killed and never fire early, posted events (from any
// thread) wake the loop, interrupt() ends a wait at once.
class EpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit EpollEventDispatcher(QObject *parent = nullptr);
    ~EpollEventDispatcher() override;

    EpollEventDispatcher(const EpollEventDispatcher &) = delete;
    EpollEventDispatcher &operator=(const EpollEventDispatcher &) = delete;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    using QAbstractEventDispatcher::registerTimer;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;

    // The notifiers of one descriptor, by QSocketNotifier::Type.
    struct Watch
    {
        std::array<QSocketNotifier *, 3> notifiers{};
    };
    struct Timer
    {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject *object;
        Clock::time_point next;
    };

    void rewatch(int fd, bool added);
    int dispatchSockets(int ready, bool notify);
    void activate(int fd, int type);
    int activateTimers();
    int millisecondsToNextTimer() const;

    int m_epoll = -1;
    int m_wake = -1; // an eventfd: wakeUp() from any thread
    std::atomic<bool> m_interrupted{false};
    std::unordered_map<int, Watch> m_watches;
    std::vector<Timer> m_timers; // a few: the sessions share one (see Deadlines)
    std::vector<epoll_event> m_ready;
};
