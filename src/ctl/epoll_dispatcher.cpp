#include "ctl/epoll_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// How many ready descriptors one turn takes; more wait for the next turn, still ready.
constexpr int kReadyAtOnce = 1024;

std::uint32_t eventsOf(int type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return EPOLLIN;
    case QSocketNotifier::Write:
        return EPOLLOUT;
    default:
        return EPOLLPRI;
    }
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent), m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_ready(kReadyAtOnce)
{
    if (m_epoll < 0 || m_wake < 0)
        qFatal("gorvath-ctl: no event loop: epoll or eventfd refused");
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = static_cast<int>(notifier->socket());
    const auto [watch, added] = m_watches.try_emplace(fd);
    watch->second.notifiers[notifier->type()] = notifier;
    rewatch(fd, added);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = static_cast<int>(notifier->socket());
    const auto watch = m_watches.find(fd);
    if (watch == m_watches.end() || watch->second.notifiers[notifier->type()] != notifier)
        return;
    watch->second.notifiers[notifier->type()] = nullptr;
    rewatch(fd, false);
}

// Tells epoll what the notifiers of `fd` now wait for; a descriptor without any is forgotten.
void EpollEventDispatcher::rewatch(int fd, bool added)
{
    const auto watch = m_watches.find(fd);
    std::uint32_t events = 0;
    for (int type = 0; type < 3; ++type) {
        if (watch->second.notifiers[type] != nullptr)
            events |= eventsOf(type);
    }
    if (events == 0) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        m_watches.erase(watch);
        return;
    }
    epoll_event wanted{};
    wanted.events = events;
    wanted.data.fd = fd;
    // A descriptor closed while watched leaves epoll by itself, and its number may come back
    // for a new one: a change then finds nothing and the descriptor is added anew.
    if (added || (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &wanted) != 0 && errno == ENOENT)) {
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &wanted) != 0)
            std::fprintf(stderr, "gorvath-ctl: descriptor %d cannot be watched: errno %d\n", fd,
                         errno);
    }
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted.store(false);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool wait = flags.testFlag(QEventLoop::WaitForMoreEvents);
    if (wait)
        emit aboutToBlock();
    if (m_interrupted.load())
        return false;

    int ready = 0;
    do
        ready = ::epoll_wait(m_epoll, m_ready.data(), static_cast<int>(m_ready.size()),
                             wait ? millisecondsToNextTimer() : 0);
    while (ready < 0 && errno == EINTR && !m_interrupted.load());

    int handled = 0;
    if (ready > 0)
        handled += dispatchSockets(ready, !flags.testFlag(QEventLoop::ExcludeSocketNotifiers));
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers))
        handled += activateTimers();
    return handled > 0;
}

int EpollEventDispatcher::dispatchSockets(int ready, bool notify)
{
    int handled = 0;
    for (int i = 0; i < ready; ++i) {
        const int fd = m_ready[i].data.fd;
        const std::uint32_t events = m_ready[i].events;
        if (fd == m_wake) {
            // It only needs emptying: the posted events it stands for are sent at the start of
            // the next turn.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
            ++handled;
            continue;
        }
        if (!notify)
            continue;
        // Ended or failed: every notifier of the descriptor hears of it, as with poll.
        const bool ended = (events & (EPOLLERR | EPOLLHUP)) != 0;
        if (ended || (events & EPOLLIN) != 0)
            activate(fd, QSocketNotifier::Read);
        if (ended || (events & EPOLLOUT) != 0)
            activate(fd, QSocketNotifier::Write);
        if ((events & EPOLLPRI) != 0)
            activate(fd, QSocketNotifier::Exception);
        ++handled;
    }
    return handled;
}

// A notifier may be disabled or deleted by the handler of another one in the same turn, so it
// is looked up again just before its event.
void EpollEventDispatcher::activate(int fd, int type)
{
    const auto watch = m_watches.find(fd);
    if (watch == m_watches.end())
        return;
    QSocketNotifier *notifier = watch->second.notifiers[type];
    if (notifier == nullptr)
        return;
    QEvent activated(QEvent::SockAct);
    QCoreApplication::sendEvent(notifier, &activated);
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                         QObject *object)
{
    m_timers.push_back(
        {timerId, interval, timerType, object, Clock::now() + std::chrono::milliseconds(interval)});
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    return std::erase_if(m_timers, [timerId](const Timer &t) { return t.id == timerId; }) > 0;
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    return std::erase_if(m_timers, [object](const Timer &t) { return t.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo>
EpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> timers;
    for (const Timer &timer : m_timers) {
        if (timer.object == object)
            timers.append(TimerInfo(timer.id, static_cast<int>(timer.interval), timer.type));
    }
    return timers;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto timer = std::find_if(m_timers.begin(), m_timers.end(),
                                    [timerId](const Timer &t) { return t.id == timerId; });
    if (timer == m_timers.end())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer->next - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Each timer due now fires once, in the order of their ends; one started or restarted by a
// timer's handler waits for a later turn.
int EpollEventDispatcher::activateTimers()
{
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Clock::time_point, int>> due;
    for (const Timer &timer : m_timers) {
        if (timer.next <= now)
            due.emplace_back(timer.next, timer.id);
    }
    std::sort(due.begin(), due.end());
    for (const auto &[end, id] : due) {
        const auto timer = std::find_if(m_timers.begin(), m_timers.end(),
                                        [id = id](const Timer &t) { return t.id == id; });
        if (timer == m_timers.end() || timer->next != end)
            continue; // killed, or killed and started again, by an earlier handler
        // The next end keeps the rhythm, unless the loop has fallen behind it.
        const std::chrono::milliseconds interval(timer->interval);
        timer->next += interval;
        if (timer->next < now)
            timer->next = now + interval;
        QObject *object = timer->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
    }
    return static_cast<int>(due.size());
}

int EpollEventDispatcher::millisecondsToNextTimer() const
{
    if (m_timers.empty())
        return -1;
    Clock::time_point first = Clock::time_point::max();
    for (const Timer &timer : m_timers)
        first = std::min(first, timer.next);
    // Rounded up: the wait never ends before the timer's end.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        wait.count(), 0, std::numeric_limits<int>::max()));
}

void EpollEventDispatcher::wakeUp()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void EpollEventDispatcher::interrupt()
{
    m_interrupted.store(true);
    wakeUp();
}
