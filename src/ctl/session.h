#pragma once

#include "common/bytes.h"
#include "common/deadlines.h"
#include "connection/client_socket.h"
#include "connection/lookup_pool.h"
#include "ctl/outcome.h"
#include "ctl/secret.h"
#include "rules/config_codec.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The protocol's delays, the window's own (its Timer1 and Timer2), and the tool's limit on
// every wait, which the protocol lacks.
struct Pacing
{
    std::chrono::milliseconds login{2000};    // from the connection to "#PASS:"
    std::chrono::milliseconds command{5000};  // to "#CMD:CONFIG", after the login or a command
    std::chrono::milliseconds timeout{30000}; // name lookup, connection, each answer
};

// What is done on a service once its configuration has arrived.
enum class Command
{
    Status,
    Get,
    Apply,
    Start,
    Stop,
    Diff,
    Check, // the monitoring plugin and watch fetch, as status does
    Watch,
};

// What a command sends once the configuration has come: nothing for the ones that only read.
// The one place that says which commands change a service; the session, the change log and
// the output forms ask it.
enum class Change
{
    None,  // status, get, diff, check, watch
    Save,  // apply: the save message
    Start, // start
    Stop,  // stop
};
Change ChangeOf(Command command);

struct Task
{
    Command command = Command::Status;
    bool dryRun = false; // apply: fetch, and send nothing more
};

// What every session of a run shares; it outlives them all.
struct SessionContext
{
    const Task &task;
    const Pacing &pacing;
    LookupPool &lookups;
    Deadlines &deadlines;
};

// The work on one service, over one connection, paced as the window paces it: the connection,
// "#PASS:" 2000 ms later, "#CMD:CONFIG" 5000 ms after the login acceptance, the command once
// the configuration has arrived, "#CMD:CONFIG" again 5000 ms after it, then the check of what
// comes back. Never two messages without the delay or an awaited answer between them. A
// refusal ends it at once; every wait (the lookup, the connection, each answer) ends after
// the time limit. The connection is closed once the work is done. A start on a service that
// runs, a stop on one that is stopped and an apply of the rules it has already send nothing
// more: they succeed unchanged.
class ServiceSession : public QObject
{
    Q_OBJECT

public:
    using Finished = std::function<void(SessionOutcome outcome)>;
    // Each step of the protocol as it happens, in a few words (never the password): -v.
    using Trace = std::function<void(const QString &step)>;

    // `finished` runs once, from the event loop, after the connection is closed; it may delete
    // the session later, not at once. `rules` are what apply sends (flags 0 to 16 and the free
    // text); they outlive the session. The session lets go of `password` once it has sent the
    // login. `trace` may be empty.
    ServiceSession(Bytes host, std::uint16_t port, SharedSecret password,
                   const RuleConfiguration *rules, const SessionContext &context, Finished finished,
                   Trace trace = {}, QObject *parent = nullptr);
    // Drops a connection still open without sending anything more; a message that the system
    // had not taken whole ends with a reset, so that it cannot look whole to the service.
    ~ServiceSession() override;

    ServiceSession(const ServiceSession &) = delete;
    ServiceSession &operator=(const ServiceSession &) = delete;

    void start();
    // The run's deadline (`deadline` from its start) has passed: fails, timed out, saying what
    // it was waiting for; nothing once it is done.
    void expire(std::chrono::milliseconds deadline);

private:
    enum class Step
    {
        Idle,
        Resolving,
        Connecting,
        BeforeLogin,   // the login delay runs
        AwaitingLogin, // the time limit runs, as in every Awaiting step
        BeforeFetch,
        AwaitingFetch,
        BeforeCheck,
        AwaitingCheck,
        Done,
    };

    void connectTo(std::uint32_t ipv4);
    void onTimer();
    void onConnected();
    void onDataArrived();
    void onDisconnected();
    void onFailed();
    void onFetched(const RuleConfiguration &configuration);
    void onChecked(const RuleConfiguration &configuration);
    // False, and the session failed, for a running state other than 0 and 1.
    bool readableRunningState(const RuleConfiguration &configuration);
    // Sends, and on failure ends the session; false then.
    bool send(BytesView message);
    void await(Step step);
    void pause(Step step, std::chrono::milliseconds delay);
    void sendLogin();
    void succeed(bool changed = false);
    void fail(FailureKind kind, const QString &reason);
    // Closes the connection and reports, once.
    void finish(std::optional<FailureKind> failure, const QString &reason, bool changed);
    void trace(const QString &step) const;

    Bytes m_host;
    std::uint16_t m_port;
    SharedSecret m_password;
    const RuleConfiguration *m_rules;
    const SessionContext &m_context;
    Finished m_finished;
    Trace m_trace;
    ClientSocket m_socket;
    std::optional<Deadlines::Ticket> m_timer; // the delay or the time limit of the step
    Step m_step = Step::Idle;
    std::optional<LookupPool::Ticket> m_lookup;
    // While the session sends or reads itself: a failure there reports its own end of the
    // connection, with the reason the disconnected signal before it does not know.
    bool m_inSocketCall = false;
    // What the service sent, once it has: on the heap, as thousands of sessions wait for it.
    std::unique_ptr<RuleConfiguration> m_fetched;
    std::unique_ptr<RuleConfiguration> m_after;
    bool m_commandSent = false;
    std::chrono::steady_clock::time_point m_started;
};
