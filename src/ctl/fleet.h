#pragma once

#include "ctl/rules_json.h"
#include "ctl/secret.h"
#include "ctl/services.h"
#include "ctl/session.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct FleetMember
{
    ServiceTarget target;
    SharedSecret password;
    std::shared_ptr<const RulesFile> rules; // what apply sends it, and diff compares it with
};

// Works on every service at once, at most `jobs` of them at a time, all on this thread's event
// loop. Each outcome goes to `report` in the order of the services, as soon as every one before
// it is reported: the output keeps its order whatever order the services answer in.
class Fleet : public QObject
{
    Q_OBJECT

public:
    using Report = std::function<void(const FleetMember &member, const SessionOutcome &outcome)>;
    using Progress = std::function<void(std::size_t succeeded, std::size_t failed)>;
    // A step of a session (-v), as it happens; empty when nobody asks.
    using Trace = std::function<void(const ServiceTarget &target, const QString &step)>;

    // `context` outlives the fleet.
    Fleet(std::vector<FleetMember> members, const SessionContext &context, int jobs, Report report,
          Progress progress, Trace trace = {}, QObject *parent = nullptr);
    ~Fleet() override;
    Fleet(const Fleet &) = delete;
    Fleet &operator=(const Fleet &) = delete;

    const std::vector<FleetMember> &members() const { return m_members; }

    // Ends the run once `after` has passed from start(): every service not done by then fails,
    // timed out, those at work with their connection dropped, those not started yet at once;
    // and all are reported, in order, as any outcome is. Before start().
    void setDeadline(std::chrono::milliseconds after);

    void start();
    // Drops every connection at once and reports nothing more.
    void stop();

    std::size_t total() const { return m_members.size(); }
    std::size_t failed() const { return m_failed; }

signals:
    // Every outcome is reported.
    void finished();

private:
    // Starts sessions while there is room, a turn's worth at a time.
    void startMore();
    void startNext();
    void onFinished(std::size_t index, SessionOutcome outcome);
    void onDeadline();
    // Reports the outcomes that their turn has come for, and says when all are.
    void reportInOrder();

    std::vector<FleetMember> m_members;
    const SessionContext &m_context;
    std::size_t m_jobs;
    Report m_report;
    Progress m_progress;
    Trace m_trace;
    // The ones at work, owned. Not the fleet's children: Qt keeps a parent's children in one
    // list, which each of thousands of sessions would walk as it goes.
    std::vector<ServiceSession *> m_sessions;
    // Outcomes that wait for the ones before them to be reported; nothing for the rest.
    std::vector<std::unique_ptr<SessionOutcome>> m_outcomes;
    std::size_t m_nextToStart = 0;
    std::size_t m_nextToReport = 0;
    std::size_t m_running = 0;
    std::size_t m_succeeded = 0;
    std::size_t m_failed = 0;
    bool m_stopped = false;
    bool m_startQueued = false;
    std::optional<std::chrono::milliseconds> m_deadline;
    QTimer m_deadlineTimer;
};
