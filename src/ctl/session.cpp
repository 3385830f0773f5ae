#include "ctl/session.h"

#include "common/cp1252.h"
#include "common/failure.h"
#include "connection/failure_texts.h"
#include "connection/protocol.h"
#include "ctl/rule_diff.h"
#include "ctl/shown_text.h"

#include <cstddef>
#include <utility>
#include <variant>

namespace {

// A configuration message is some two hundred bytes; a kick message makes it longer, not this
// long. Many services answer at once, so what one of them may leave in memory is bounded.
constexpr std::size_t kLongestConfiguration = std::size_t{64} * 1024;
constexpr qsizetype kLongestShownField = 40;

QString seconds(std::chrono::milliseconds time)
{
    return QString::number(static_cast<double>(time.count()) / 1000.0) + QStringLiteral(" s");
}

QString systemText(int error)
{
    return toQString(SystemErrorDescription(error));
}

// What the service sent, for a one-line reason or a step of -v: escaped, cut short.
QString shownText(BytesView text, qsizetype longest = kLongestShownField)
{
    return Quoted(toQString(text.substr(0, static_cast<std::size_t>(longest) + 1)), longest);
}

RuleState sentState(const RuleConfiguration &rules)
{
    RuleState state;
    for (std::size_t i = 0; i < kSavedFlagCount; ++i)
        state.flags[i] = rules.flags[i] == 1;
    state.freeText = rules.freeText;
    return state;
}

QString fieldList(const std::vector<std::size_t> &fields)
{
    QStringList names;
    for (const std::size_t field : fields)
        names.append(field == kFreeTextField ? QStringLiteral("the free text")
                                             : QStringLiteral("field %1").arg(field));
    return names.join(QStringLiteral(", "));
}

} // namespace

Change ChangeOf(Command command)
{
    switch (command) {
    case Command::Apply:
        return Change::Save;
    case Command::Start:
        return Change::Start;
    case Command::Stop:
        return Change::Stop;
    case Command::Status:
    case Command::Get:
    case Command::Diff:
    case Command::Check:
    case Command::Watch:
        break;
    }
    return Change::None;
}

ServiceSession::ServiceSession(Bytes host, std::uint16_t port, SharedSecret password,
                               const RuleConfiguration *rules, const SessionContext &context,
                               Finished finished, Trace trace, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_port(port), m_password(std::move(password)),
      m_rules(rules), m_context(context), m_finished(std::move(finished)), m_trace(std::move(trace))
{
    connect(&m_socket, &ClientSocket::connected, this, &ServiceSession::onConnected);
    connect(&m_socket, &ClientSocket::dataArrived, this, &ServiceSession::onDataArrived);
    connect(&m_socket, &ClientSocket::disconnected, this, &ServiceSession::onDisconnected);
    connect(&m_socket, &ClientSocket::failed, this, &ServiceSession::onFailed);
}

ServiceSession::~ServiceSession()
{
    if (m_lookup)
        m_context.lookups.cancel(*m_lookup);
    if (m_timer)
        m_context.deadlines.stop(*m_timer);
    m_socket.disconnect(this);
}

void ServiceSession::start()
{
    m_started = std::chrono::steady_clock::now();
    await(Step::Resolving);
    if (const std::optional<std::uint32_t> ipv4 = NumericIPv4(m_host)) {
        connectTo(*ipv4);
        return;
    }
    trace(QStringLiteral("looking up %1").arg(toQString(m_host)));
    m_lookup = m_context.lookups.lookUp(m_host, [this](const ResolveResult &result) {
        m_lookup.reset();
        if (!result.ipv4) {
            fail(FailureKind::Unreachable,
                 QStringLiteral("cannot resolve %1: %2")
                     .arg(toQString(m_host), toQString(result.description)));
            return;
        }
        connectTo(*result.ipv4);
    });
}

void ServiceSession::connectTo(std::uint32_t ipv4)
{
    // The socket is handed the address itself, which it connects to without a lookup of its own.
    const Bytes dotted = std::to_string(ipv4 >> 24) + '.' + std::to_string((ipv4 >> 16) & 0xFF) +
                         '.' + std::to_string((ipv4 >> 8) & 0xFF) + '.' +
                         std::to_string(ipv4 & 0xFF);
    trace(QStringLiteral("connecting to %1:%2").arg(QString::fromLatin1(dotted)).arg(m_port));
    try {
        m_socket.setHost(dotted);
        m_socket.setPort(m_port);
        m_socket.open();
    } catch (const Failure &) {
        fail(FailureKind::Unreachable,
             QStringLiteral("cannot connect to %1").arg(toQString(dotted)));
        return;
    }
    await(Step::Connecting);
}

void ServiceSession::onConnected()
{
    trace(QStringLiteral("connected"));
    pause(Step::BeforeLogin, m_context.pacing.login);
}

void ServiceSession::sendLogin()
{
    // The login message holds the password: it is wiped once handed over, as the session's
    // hold on the password is let go, so that the last session to send it wipes it.
    Bytes message = LoginMessage(m_password ? m_password->bytes() : BytesView());
    m_password.reset();
    trace(
        QStringLiteral("sending %1 and the password").arg(QString::fromLatin1(wire::kPassMarker)));
    const bool sent = send(message);
    WipeBytes(message);
    if (sent)
        await(Step::AwaitingLogin);
}

void ServiceSession::onTimer()
{
    m_timer.reset();
    const QString limit = seconds(m_context.pacing.timeout);
    switch (m_step) {
    case Step::BeforeLogin:
        return sendLogin();
    case Step::BeforeFetch:
        trace(QStringLiteral("sending %1").arg(QString::fromLatin1(wire::kConfigCommand)));
        if (send(wire::kConfigCommand))
            await(Step::AwaitingFetch);
        return;
    case Step::BeforeCheck:
        trace(QStringLiteral("sending %1").arg(QString::fromLatin1(wire::kConfigCommand)));
        if (send(wire::kConfigCommand))
            await(Step::AwaitingCheck);
        return;
    case Step::Resolving:
        return fail(FailureKind::TimedOut,
                    QStringLiteral("no address for %1 within %2").arg(toQString(m_host), limit));
    case Step::Connecting:
        return fail(FailureKind::TimedOut, QStringLiteral("no connection within %1").arg(limit));
    case Step::AwaitingLogin:
        return fail(FailureKind::TimedOut,
                    QStringLiteral("no answer to the login within %1").arg(limit));
    case Step::AwaitingFetch:
    case Step::AwaitingCheck:
        return fail(FailureKind::TimedOut, QStringLiteral("no configuration within %1").arg(limit));
    case Step::Idle:
    case Step::Done:
        return;
    }
}

void ServiceSession::expire(std::chrono::milliseconds deadline)
{
    QString waiting;
    switch (m_step) {
    case Step::Idle:
    case Step::Resolving:
        waiting = QStringLiteral("looking up the address");
        break;
    case Step::Connecting:
        waiting = QStringLiteral("connecting");
        break;
    case Step::BeforeLogin:
    case Step::AwaitingLogin:
        waiting = QStringLiteral("logging in");
        break;
    case Step::BeforeFetch:
    case Step::AwaitingFetch:
        waiting = QStringLiteral("awaiting the configuration");
        break;
    case Step::BeforeCheck:
    case Step::AwaitingCheck:
        waiting = QStringLiteral("awaiting the configuration after the command, which went out");
        break;
    case Step::Done:
        return;
    }
    fail(FailureKind::TimedOut,
         QStringLiteral("the deadline of %1 passed while %2").arg(seconds(deadline), waiting));
}

void ServiceSession::onDataArrived()
{
    Bytes text;
    m_inSocketCall = true;
    try {
        text = m_socket.receiveText();
    } catch (const Failure &) {
        m_inSocketCall = false;
        return fail(FailureKind::Unreachable,
                    QStringLiteral("reading failed: %1").arg(systemText(m_socket.lastError())));
    }
    m_inSocketCall = false;
    if (m_trace)
        trace(QStringLiteral("received %1 bytes: %2").arg(text.size()).arg(shownText(text, 80)));

    const Reactions reactions = RecogniseReply(text);
    if (reactions.loginRefused)
        return fail(FailureKind::Refused, QStringLiteral("the service refused the password"));
    if (reactions.loginAccepted && m_step == Step::AwaitingLogin)
        return pause(Step::BeforeFetch, m_context.pacing.command);
    // Only the answer to "#CMD:CONFIG" counts: a configuration sent before it is asked for may be
    // older than the command it would seem to confirm.
    if (!reactions.configuration ||
        (m_step != Step::AwaitingFetch && m_step != Step::AwaitingCheck))
        return;
    if (text.size() > kLongestConfiguration)
        return fail(
            FailureKind::BadConfiguration,
            QStringLiteral("the configuration is longer than %1 bytes").arg(kLongestConfiguration));
    const auto read = ReadConfiguration(DecodeConfiguration(text));
    if (const auto *failed = std::get_if<FailedField>(&read)) {
        return fail(FailureKind::BadConfiguration, QStringLiteral("field %1 is no whole number: %2")
                                                       .arg(failed->index)
                                                       .arg(shownText(failed->text)));
    }
    const auto &configuration = std::get<RuleConfiguration>(read);
    if (m_step == Step::AwaitingFetch)
        onFetched(configuration);
    else
        onChecked(configuration);
}

void ServiceSession::onFetched(const RuleConfiguration &configuration)
{
    if (!readableRunningState(configuration))
        return;
    m_fetched = std::make_unique<RuleConfiguration>(configuration);
    Bytes message;
    switch (ChangeOf(m_context.task.command)) {
    case Change::None:
        return succeed();
    case Change::Save:
        if (m_rules == nullptr || m_context.task.dryRun)
            return succeed();
        if (SentFieldsThatDiffer(*m_rules, configuration).empty())
            return succeed();
        message = BuildSaveMessage(sentState(*m_rules));
        break;
    case Change::Start:
        if (configuration.running == 1)
            return succeed();
        message = wire::kStartCommand;
        break;
    case Change::Stop:
        if (configuration.running == 0)
            return succeed();
        message = wire::kStopCommand;
        break;
    }
    trace(QStringLiteral("sending %1").arg(shownText(message, 120)));
    if (send(message)) {
        m_commandSent = true;
        pause(Step::BeforeCheck, m_context.pacing.command);
    }
}

void ServiceSession::onChecked(const RuleConfiguration &configuration)
{
    if (!readableRunningState(configuration))
        return;
    m_after = std::make_unique<RuleConfiguration>(configuration);
    const Change change = ChangeOf(m_context.task.command);
    switch (change) {
    case Change::None:
        return succeed();
    case Change::Start:
    case Change::Stop: {
        const std::int32_t wanted = change == Change::Start ? 1 : 0;
        if (configuration.running != wanted)
            return fail(FailureKind::NotVerified,
                        QStringLiteral("the running state is %1 after %2, not %3")
                            .arg(configuration.running)
                            .arg(QString::fromLatin1(change == Change::Start ? wire::kStartCommand
                                                                             : wire::kStopCommand))
                            .arg(wanted));
        return succeed(true);
    }
    case Change::Save: {
        const std::vector<std::size_t> differ = m_rules != nullptr
                                                    ? SentFieldsThatDiffer(*m_rules, configuration)
                                                    : std::vector<std::size_t>{};
        if (!differ.empty())
            return fail(FailureKind::NotVerified,
                        QStringLiteral("%1 came back other than sent").arg(fieldList(differ)));
        return succeed(true);
    }
    }
}

bool ServiceSession::readableRunningState(const RuleConfiguration &configuration)
{
    if (configuration.running == 0 || configuration.running == 1)
        return true;
    fail(FailureKind::BadConfiguration,
         QStringLiteral("the running state is %1, neither 0 (stopped) nor 1 (running)")
             .arg(configuration.running));
    return false;
}

void ServiceSession::onDisconnected()
{
    if (m_inSocketCall || m_step == Step::Done)
        return;
    const int error = m_socket.lastError();
    fail(FailureKind::Unreachable,
         error != 0 ? QStringLiteral("connection lost: %1").arg(systemText(error))
                    : QStringLiteral("the service closed the connection"));
}

void ServiceSession::onFailed()
{
    if (m_step == Step::Done)
        return;
    fail(FailureKind::Unreachable, systemText(m_socket.lastError()));
}

bool ServiceSession::send(BytesView message)
{
    m_inSocketCall = true;
    try {
        m_socket.sendText(message);
    } catch (const Failure &) {
        m_inSocketCall = false;
        fail(FailureKind::Unreachable,
             QStringLiteral("sending failed: %1").arg(systemText(m_socket.lastError())));
        return false;
    }
    m_inSocketCall = false;
    return true;
}

void ServiceSession::await(Step step)
{
    pause(step, m_context.pacing.timeout);
}

void ServiceSession::pause(Step step, std::chrono::milliseconds delay)
{
    m_step = step;
    if (m_timer)
        m_context.deadlines.stop(*m_timer);
    m_timer = m_context.deadlines.start(delay, [this] { onTimer(); });
}

void ServiceSession::succeed(bool changed)
{
    finish(std::nullopt, {}, changed);
}

void ServiceSession::fail(FailureKind kind, const QString &reason)
{
    finish(kind, reason, false);
}

void ServiceSession::trace(const QString &step) const
{
    if (m_trace)
        m_trace(step);
}

void ServiceSession::finish(std::optional<FailureKind> failure, const QString &reason, bool changed)
{
    if (m_step == Step::Done)
        return;
    m_step = Step::Done;
    m_password.reset();
    if (m_timer) {
        m_context.deadlines.stop(*m_timer);
        m_timer.reset();
    }
    if (m_lookup) {
        m_context.lookups.cancel(*m_lookup);
        m_lookup.reset();
    }
    m_socket.close();
    trace(
        failure
            ? QStringLiteral("closed the connection: %1: %2").arg(FailureKindText(*failure), reason)
            : QStringLiteral("closed the connection"));
    SessionOutcome outcome;
    outcome.failure = failure;
    outcome.reason = reason;
    outcome.time = SessionOutcome::Clock::now();
    outcome.changed = changed;
    outcome.commandSent = m_commandSent;
    outcome.duration = std::chrono::steady_clock::now() - m_started;
    if (m_fetched)
        outcome.fetched = std::move(*m_fetched);
    if (m_after)
        outcome.after = std::move(*m_after);
    m_fetched.reset();
    m_after.reset();
    // Reported from the event loop, never from inside the socket's own signals or the caller's
    // start(), so that whoever receives it may let go of the session at once.
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { m_finished(outcome); }, Qt::QueuedConnection);
}
