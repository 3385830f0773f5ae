#include "ctl/rules_json.h"

#include "common/cp1252.h"
#include "ctl/usage_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace {

std::optional<std::int32_t> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

} // namespace

void AppendJsonString(QByteArray &out, QStringView text)
{
    out.append('"');
    // The runs between escapes are converted whole, so that a pair of surrogates stays one
    // character.
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool quoted = u == u'"' || u == u'\\';
        if (!quoted && u >= 0x20 && !(u >= 0x7F && u < 0xA0))
            continue;
        out.append(text.sliced(run, i - run).toUtf8());
        run = i + 1;
        if (quoted)
            out.append('\\').append(static_cast<char>(u));
        else
            out.append("\\u00").append(QByteArray::number(int{u}, 16).rightJustified(2, '0'));
    }
    out.append(text.sliced(run).toUtf8());
    out.append('"');
}

JsonLine::JsonLine(const ServiceTarget &target, const SessionOutcome &outcome)
{
    m_out.reserve(128);
    m_out.append("{\"service\": ");
    AppendJsonString(m_out, target.label());
    m_out.append(", \"address\": ");
    AppendJsonString(m_out, target.address);
    m_out.append(", \"port\": ").append(QByteArray::number(target.port));
    boolean("ok", outcome.ok());
    string("time", IsoTime(outcome.time));
}

JsonLine &JsonLine::boolean(const char *key, bool value)
{
    return raw(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

JsonLine &JsonLine::number(const char *key, qint64 value)
{
    return raw(key, QByteArray::number(value));
}

JsonLine &JsonLine::string(const char *key, QStringView value)
{
    m_out.append(", \"").append(key).append("\": ");
    AppendJsonString(m_out, value);
    return *this;
}

JsonLine &JsonLine::raw(const char *key, const QByteArray &json)
{
    m_out.append(", \"").append(key).append("\": ").append(json);
    return *this;
}

QByteArray JsonLine::finish()
{
    m_out.append("}\n");
    return std::move(m_out);
}

QByteArray ErrorJson(const SessionOutcome &outcome)
{
    QByteArray error = "{\"kind\": ";
    AppendJsonString(error, FailureKindName(outcome.failure.value_or(FailureKind::Unreachable)));
    error.append(", \"message\": ");
    AppendJsonString(error, outcome.reason);
    error.append('}');
    return error;
}

QByteArray FailureJson(const ServiceTarget &target, const SessionOutcome &outcome)
{
    return JsonLine(target, outcome).raw("error", ErrorJson(outcome)).finish();
}

QByteArray StatusJson(const ServiceTarget &target, const SessionOutcome &outcome)
{
    return JsonLine(target, outcome).boolean("running", outcome.running().value_or(false)).finish();
}

QByteArray ConfigurationJson(const ServiceTarget &target, const SessionOutcome &outcome)
{
    const RuleConfiguration configuration = outcome.fetched.value_or(RuleConfiguration{});
    QByteArray flags = "[";
    for (std::size_t i = 0; i < configuration.flags.size(); ++i) {
        if (i != 0)
            flags.append(", ");
        flags.append(QByteArray::number(configuration.flags[i]));
    }
    flags.append(']');
    return JsonLine(target, outcome)
        .raw("flags", flags)
        .string("freeText", toQString(configuration.freeText))
        .boolean("running", configuration.running == 1)
        .finish();
}

QByteArray ChangeJson(const ServiceTarget &target, const SessionOutcome &outcome)
{
    return JsonLine(target, outcome)
        .boolean("changed", outcome.changed)
        .boolean("running", outcome.running().value_or(false))
        .finish();
}

RulesFile ReadRulesObject(const QJsonObject &object, const QString &source)
{
    const auto refuse = [&source](const QString &why) {
        return UsageError(QStringLiteral("%1: %2").arg(source, why));
    };
    RulesFile file;
    const QJsonValue flags = object.value(QStringLiteral("flags"));
    if (!flags.isArray() || flags.toArray().size() != static_cast<qsizetype>(kRuleFlagCount))
        throw refuse(QStringLiteral("\"flags\" must be a list of %1 whole numbers, fields 0 to %2")
                         .arg(kRuleFlagCount)
                         .arg(kRuleFlagCount - 1));
    const QJsonArray list = flags.toArray();
    for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
        const std::optional<std::int32_t> flag = wholeNumber(list.at(static_cast<qsizetype>(i)));
        if (!flag)
            throw refuse(QStringLiteral("flag %1 is no whole number").arg(i));
        if (i < kSavedFlagCount && *flag != 0 && *flag != 1)
            throw refuse(QStringLiteral("flag %1 is %2; the flags sent, 0 to %3, must be 0 or 1")
                             .arg(i)
                             .arg(*flag)
                             .arg(kSavedFlagCount - 1));
        file.rules.flags[i] = *flag;
    }

    const QJsonValue freeText = object.value(QStringLiteral("freeText"));
    if (!freeText.isString())
        throw refuse(QStringLiteral("\"freeText\" must be a text"));
    const QString text = freeText.toString();
    if (!FitsCodePage(text))
        throw refuse(QStringLiteral("the free text holds a character that Windows-1252, the "
                                    "protocol's code page, cannot carry"));
    file.rules.freeText = toBytes(text);
    if (file.rules.freeText.find_first_of(Bytes("\r\n\0", 3)) != Bytes::npos)
        throw refuse(QStringLiteral("the free text is one line: no line break and no NUL"));
    if (!FreeTextSurvivesTheWire(file.rules.freeText))
        throw refuse(QStringLiteral("the free text holds \"#\" or begins with \"CONFIG:\"; the "
                                    "protocol has no escape, so it would not come back as sent"));

    const QJsonValue running = object.value(QStringLiteral("running"));
    if (running.isBool()) {
        file.rules.running = running.toBool() ? 1 : 0;
        file.runningGiven = true;
    } else if (!running.isUndefined()) {
        // A service runs or not: its backups said so as 1 or 0, and no other number, which no
        // backup written since would keep.
        const std::optional<std::int32_t> state = wholeNumber(running);
        if (!state || (*state != 0 && *state != 1))
            throw refuse(QStringLiteral("\"running\" is neither true, false, 1 nor 0"));
        file.rules.running = *state;
        file.runningGiven = true;
    }
    return file;
}

RulesFile ReadRulesJson(const QByteArray &json, const QString &source)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw UsageError(QStringLiteral("%1: not JSON (%2 at byte %3)")
                             .arg(source, parseError.errorString())
                             .arg(parseError.offset));
    if (!document.isObject())
        throw UsageError(
            QStringLiteral("%1: not a JSON object as get --json prints one").arg(source));
    return ReadRulesObject(document.object(), source);
}
