#include "ctl/comparison.h"

#include "common/cp1252.h"
#include "ctl/report.h"
#include "ctl/rule_diff.h"
#include "ctl/rules_json.h"

#include <QByteArrayList>

std::vector<std::size_t> RuleDifferences(const RuleConfiguration &service,
                                         const RuleConfiguration &desired)
{
    return RuleFieldsThatDiffer(service, desired);
}

QByteArray DifferenceLines(const ServiceTarget &target, const RuleConfiguration &service,
                           const RuleConfiguration &desired, const RowCaptions &captions)
{
    const std::vector<std::size_t> fields = RuleDifferences(service, desired);
    if (fields.empty())
        return (target.label() + QStringLiteral(": no difference\n")).toUtf8();
    QString out;
    for (const std::size_t field : fields) {
        out += QStringLiteral("%1: field %2 (%3): service %4, file %5\n")
                   .arg(target.label())
                   .arg(field)
                   .arg(captions[field], FieldValueText(service, field),
                        FieldValueText(desired, field));
    }
    return out.toUtf8();
}

namespace {

QByteArray fieldValueJson(const RuleConfiguration &rules, std::size_t field)
{
    if (field != kFreeTextField)
        return QByteArray::number(rules.flags[field]);
    QByteArray out;
    AppendJsonString(out, toQString(rules.freeText));
    return out;
}

} // namespace

QByteArray FieldDifferenceJson(std::size_t field, const RowCaptions &captions, const char *oneName,
                               const RuleConfiguration &one, const char *otherName,
                               const RuleConfiguration &other)
{
    QByteArray entry = field == kFreeTextField ? QByteArray("{\"field\": \"freeText\"")
                                               : "{\"field\": " + QByteArray::number(field);
    entry.append(", \"caption\": ");
    AppendJsonString(entry, captions[field]);
    entry.append(", \"").append(oneName).append("\": ").append(fieldValueJson(one, field));
    entry.append(", \"").append(otherName).append("\": ").append(fieldValueJson(other, field));
    return entry.append('}');
}

QByteArray DifferenceListJson(const std::vector<std::size_t> &fields,
                              const RuleConfiguration &service, const RuleConfiguration &desired,
                              const RowCaptions &captions)
{
    QByteArrayList entries;
    for (const std::size_t field : fields)
        entries.append(FieldDifferenceJson(field, captions, "service", service, "file", desired));
    return '[' + entries.join(", ") + ']';
}

QByteArray DifferencesJson(const ServiceTarget &target, const SessionOutcome &outcome,
                           const RuleConfiguration &desired, const RowCaptions &captions)
{
    const RuleConfiguration service = outcome.fetched.value_or(RuleConfiguration{});
    return JsonLine(target, outcome)
        .boolean("running", outcome.running().value_or(false))
        .raw("differences",
             DifferenceListJson(RuleDifferences(service, desired), service, desired, captions))
        .finish();
}
