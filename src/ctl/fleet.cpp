#include "ctl/fleet.h"

#include "connection/resolver.h"

#include <algorithm>
#include <utility>

namespace {

// How many sessions start in one turn of the event loop. Started all at once, ten thousand
// connections complete together, and Qt's loop, which keeps the sockets that are ready in a list
// it searches for each one, spends longer on that list than on the connections.
constexpr std::size_t kStartedInATurn = 256;

} // namespace

Fleet::Fleet(std::vector<FleetMember> members, const SessionContext &context, int jobs,
             Report report, Progress progress, Trace trace, QObject *parent)
    : QObject(parent), m_members(std::move(members)), m_context(context),
      m_jobs(static_cast<std::size_t>(std::max(jobs, 1))), m_report(std::move(report)),
      m_progress(std::move(progress)), m_trace(std::move(trace)),
      m_sessions(m_members.size(), nullptr), m_outcomes(m_members.size())
{
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &Fleet::onDeadline);
}

void Fleet::setDeadline(std::chrono::milliseconds after)
{
    m_deadline = after;
}

Fleet::~Fleet()
{
    for (ServiceSession *session : m_sessions)
        delete session;
}

void Fleet::start()
{
    if (m_deadline)
        m_deadlineTimer.start(*m_deadline);
    if (m_members.empty()) {
        emit finished();
        return;
    }
    startMore();
}

void Fleet::startMore()
{
    m_startQueued = false;
    if (m_stopped)
        return;
    std::size_t started = 0;
    while (m_running < m_jobs && m_nextToStart < m_members.size() && started < kStartedInATurn) {
        startNext();
        ++started;
    }
    if (m_running < m_jobs && m_nextToStart < m_members.size() && !m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &Fleet::startMore, Qt::QueuedConnection);
    }
}

void Fleet::stop()
{
    m_stopped = true;
    m_deadlineTimer.stop();
    for (ServiceSession *&session : m_sessions) {
        delete session; // drops its connection now
        session = nullptr;
    }
    for (FleetMember &member : m_members)
        member.password.reset();
    m_running = 0;
}

void Fleet::startNext()
{
    const std::size_t index = m_nextToStart++;
    FleetMember &member = m_members[index];
    ++m_running;
    ServiceSession::Trace trace;
    if (m_trace)
        trace = [this, index](const QString &step) { m_trace(m_members[index].target, step); };
    // The password goes to the session; the fleet keeps no hold on it.
    m_sessions[index] = new ServiceSession(
        HostNameToLookUp(member.target.address), member.target.port,
        std::exchange(member.password, {}), member.rules ? &member.rules->rules : nullptr,
        m_context, [this, index](SessionOutcome outcome) { onFinished(index, std::move(outcome)); },
        std::move(trace), this);
    m_sessions[index]->start();
}

void Fleet::onFinished(std::size_t index, SessionOutcome outcome)
{
    if (m_stopped)
        return;
    std::exchange(m_sessions[index], nullptr)->deleteLater();
    --m_running;
    ++(outcome.failure ? m_failed : m_succeeded);
    m_outcomes[index] = std::make_unique<SessionOutcome>(std::move(outcome));
    // The progress first, so that the lines reported next redraw it as it now stands.
    m_progress(m_succeeded, m_failed);
    if (!m_startQueued)
        startMore();
    reportInOrder();
}

void Fleet::reportInOrder()
{
    const bool wasDone = m_nextToReport == m_outcomes.size();
    while (m_nextToReport < m_outcomes.size() && m_outcomes[m_nextToReport]) {
        m_report(m_members[m_nextToReport], *m_outcomes[m_nextToReport]);
        m_outcomes[m_nextToReport].reset();
        ++m_nextToReport;
    }
    if (!wasDone && m_nextToReport == m_outcomes.size()) {
        m_deadlineTimer.stop();
        emit finished();
    }
}

void Fleet::onDeadline()
{
    if (m_stopped || !m_deadline)
        return;
    const std::chrono::milliseconds deadline = *m_deadline;
    // The sessions at work fail as their own time limits make them fail, and report from the
    // event loop; the services not started yet fail here, never to be connected to.
    const std::size_t notStarted = m_nextToStart;
    m_nextToStart = m_members.size();
    for (ServiceSession *session : m_sessions) {
        if (session != nullptr)
            session->expire(deadline);
    }
    for (std::size_t i = notStarted; i < m_members.size(); ++i) {
        SessionOutcome outcome;
        outcome.failure = FailureKind::TimedOut;
        outcome.reason = QStringLiteral("the deadline of %1 s passed before it was started")
                             .arg(static_cast<double>(deadline.count()) / 1000.0);
        outcome.time = SessionOutcome::Clock::now();
        m_members[i].password.reset();
        ++m_failed;
        m_outcomes[i] = std::make_unique<SessionOutcome>(std::move(outcome));
    }
    m_progress(m_succeeded, m_failed);
    reportInOrder();
}
