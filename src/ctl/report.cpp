#include "ctl/report.h"

#include "common/cp1252.h"
#include "ctl/rule_diff.h"
#include "ctl/shown_text.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qint64 kProgressIntervalMs = 100;
// A note that names services names this many, then a count.
constexpr qsizetype kNamesInANote = 5;

QByteArray labelled(const ServiceTarget &target, const QString &text)
{
    return (target.label() + QStringLiteral(": ") + text + u'\n').toUtf8();
}

// A free text in quotes, its quotes, control and format characters escaped, so that it is one
// line and its blanks at either end show.
QString quoted(const Bytes &text)
{
    QString out;
    for (const QChar c : toQString(text)) {
        if (c == u'"' || c == u'\\')
            out.append(u'\\');
        out.append(c);
    }
    return u'"' + Shown(out) + u'"';
}

} // namespace

QString RunningText(bool running)
{
    return running ? QStringLiteral("running") : QStringLiteral("stopped");
}

QString FieldValueText(const RuleConfiguration &configuration, std::size_t field)
{
    if (field == kFreeTextField)
        return quoted(configuration.freeText);
    if (field == kRunningStateField)
        return QString::number(configuration.running);
    return QString::number(configuration.flags[field]);
}

QByteArray StatusLine(const ServiceTarget &target, bool running)
{
    return labelled(target, RunningText(running));
}

QByteArray ChangeLine(const ServiceTarget &target, Command command, const SessionOutcome &outcome)
{
    switch (command) {
    case Command::Start:
        return labelled(target, outcome.changed ? QStringLiteral("started")
                                                : QStringLiteral("already running"));
    case Command::Stop:
        return labelled(target, outcome.changed ? QStringLiteral("stopped")
                                                : QStringLiteral("already stopped"));
    case Command::Apply:
        return labelled(target,
                        outcome.changed ? QStringLiteral("applied") : QStringLiteral("no change"));
    case Command::Status:
    case Command::Get:
    case Command::Diff:
    case Command::Check:
    case Command::Watch:
        break;
    }
    return {};
}

QByteArray ReadableConfiguration(const ServiceTarget &target,
                                 const RuleConfiguration &configuration,
                                 const RowCaptions &captions)
{
    QString heading = target.label();
    if (!target.name.isEmpty())
        heading += QStringLiteral(" (%1)").arg(target.endpoint());
    QString out = heading + QStringLiteral(": ") + RunningText(configuration.running == 1) + u'\n';
    qsizetype width = 0;
    for (std::size_t field = 0; field < kRowCount; ++field)
        width = std::max(width, captions[field].size());
    for (std::size_t field = 0; field < kRowCount; ++field) {
        out += QStringLiteral("  %1  %2  %3\n")
                   .arg(field, 2)
                   .arg(captions[field], -static_cast<int>(width))
                   .arg(FieldValueText(configuration, field));
    }
    return out.toUtf8();
}

QByteArray FailureLine(const ServiceTarget &target, const SessionOutcome &outcome)
{
    return labelled(target, FailureKindText(outcome.failure.value_or(FailureKind::Unreachable)) +
                                QStringLiteral(": ") + outcome.reason);
}

QByteArray ChangeLines(const ServiceTarget &target, const RuleConfiguration &service,
                       const RuleConfiguration &wanted, const RowCaptions &captions)
{
    const std::vector<std::size_t> fields = SentFieldsThatDiffer(service, wanted);
    if (fields.empty())
        return labelled(target, QStringLiteral("no change"));
    QByteArray out;
    for (const std::size_t field : fields) {
        out += labelled(target, QStringLiteral("field %1 (%2): %3 -> %4")
                                    .arg(field)
                                    .arg(captions[field], FieldValueText(service, field),
                                         FieldValueText(wanted, field)));
    }
    return out;
}

QByteArray UnsentNote(const ServiceTarget &target, const RuleConfiguration &service,
                      const RulesFile &file)
{
    const std::vector<std::size_t> fields = UnsentFieldsThatDiffer(file.rules, service, false);
    if (fields.empty())
        return {};
    QStringList differences;
    for (const std::size_t field : fields) {
        differences.append(
            QStringLiteral("field %1 (file %2, service %3)")
                .arg(field)
                .arg(FieldValueText(file.rules, field), FieldValueText(service, field)));
    }
    return labelled(target, QStringLiteral("not sent, as the protocol cannot send them: %1")
                                .arg(differences.join(QStringLiteral(", "))));
}

bool RunningStateDiffers(const RuleConfiguration &service, const RulesFile &file)
{
    return file.runningGiven && file.rules.running != service.running;
}

QByteArray RunningStateNote(const QStringList &labels, std::size_t count)
{
    if (count == 0)
        return {};
    QString named = labels.mid(0, kNamesInANote).join(QStringLiteral(", "));
    if (count > static_cast<std::size_t>(std::min<qsizetype>(labels.size(), kNamesInANote)))
        named += QStringLiteral(" and %1 more")
                     .arg(count - static_cast<std::size_t>(
                                      std::min<qsizetype>(labels.size(), kNamesInANote)));
    const QString services =
        count == 1 ? QStringLiteral("1 service") : QStringLiteral("%1 services").arg(count);
    return QStringLiteral("gorvath-ctl: the running state of %1 (%2) is not the file's; the "
                          "protocol cannot send it: start or stop sets it\n")
        .arg(services, named)
        .toUtf8();
}

Console::Console(std::FILE *out, std::FILE *err, bool showProgress, std::size_t total)
    : m_out(out), m_err(err), m_showProgress(showProgress), m_total(total)
{
    m_sinceDrawn.start();
}

void Console::result(const QByteArray &text)
{
    write(m_out, text);
}

void Console::diagnostic(const QByteArray &text)
{
    write(m_err, text);
}

void Console::progress(std::size_t succeeded, std::size_t failed)
{
    m_succeeded = succeeded;
    m_failed = failed;
    if (m_showProgress && (!m_drawn || m_sinceDrawn.elapsed() >= kProgressIntervalMs))
        draw();
}

void Console::end()
{
    clear();
    std::fflush(m_out);
}

bool Console::outputWritten() const
{
    return std::ferror(m_out) == 0;
}

void Console::write(std::FILE *stream, const QByteArray &text)
{
    if (text.isEmpty())
        return;
    const bool redraw = m_drawn;
    clear();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fflush(stream);
    if (redraw)
        draw();
}

void Console::draw()
{
    const QByteArray line = QStringLiteral("\r\x1b[K%1 done / %2 failed / %3 total")
                                .arg(m_succeeded)
                                .arg(m_failed)
                                .arg(m_total)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_err);
    std::fflush(m_err);
    m_drawn = true;
    m_sinceDrawn.restart();
}

void Console::clear()
{
    if (!m_drawn)
        return;
    std::fputs("\r\x1b[K", m_err);
    std::fflush(m_err);
    m_drawn = false;
}
