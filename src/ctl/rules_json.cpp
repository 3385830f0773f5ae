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

// A JSON string. Control characters, C1 ones included (the code page's five unassigned bytes
// come out as those), are escaped, so that a line of output is always one line on a terminal.
// The runs between them are converted whole, so that a pair of surrogates stays one character.
void appendString(QByteArray &out, QStringView text)
{
    out.append('"');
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

QByteArray head(const ServiceTarget &target)
{
    QByteArray out = "{\"service\": ";
    appendString(out, target.label());
    out.append(", \"address\": ");
    appendString(out, target.address);
    out.append(", \"port\": ").append(QByteArray::number(target.port));
    return out;
}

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

QByteArray ConfigurationJson(const ServiceTarget &target, const RuleConfiguration &configuration)
{
    QByteArray out = head(target);
    out.append(", \"flags\": [");
    for (std::size_t i = 0; i < configuration.flags.size(); ++i) {
        if (i != 0)
            out.append(", ");
        out.append(QByteArray::number(configuration.flags[i]));
    }
    out.append("], \"freeText\": ");
    appendString(out, toQString(configuration.freeText));
    out.append(", \"running\": ").append(QByteArray::number(configuration.running));
    out.append("}\n");
    return out;
}

QByteArray StatusJson(const ServiceTarget &target, std::int32_t running)
{
    return head(target) + ", \"running\": " + QByteArray::number(running) + "}\n";
}

RulesFile ReadRulesJson(const QByteArray &json, const QString &source)
{
    const auto refuse = [&source](const QString &why) {
        return UsageError(QStringLiteral("%1: %2").arg(source, why));
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error == QJsonParseError::GarbageAtEnd)
        throw refuse(QStringLiteral("more than one JSON object; apply takes one, a line of "
                                    "get --json"));
    if (parseError.error != QJsonParseError::NoError)
        throw refuse(QStringLiteral("not JSON (%1 at byte %2)")
                         .arg(parseError.errorString())
                         .arg(parseError.offset));
    if (!document.isObject())
        throw refuse(QStringLiteral("not a JSON object as get --json prints one"));
    const QJsonObject object = document.object();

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
    if (!running.isUndefined()) {
        const std::optional<std::int32_t> state = wholeNumber(running);
        if (!state)
            throw refuse(QStringLiteral("\"running\" is no whole number"));
        file.rules.running = *state;
        file.runningGiven = true;
    }
    return file;
}
