#include "ctl/comparison.h"

#include "common/cp1252.h"
#include "ctl/report.h"
#include "ctl/rule_diff.h"
#include "ctl/rules_json.h"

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

QByteArray DifferenceListJson(const std::vector<std::size_t> &fields,
                              const RuleConfiguration &service, const RuleConfiguration &desired,
                              const RowCaptions &captions)
{
    QByteArray list = "[";
    for (const std::size_t field : fields) {
        if (list.size() > 1)
            list.append(", ");
        list.append("{\"field\": ");
        if (field == kFreeTextField)
            list.append("\"freeText\"");
        else
            list.append(QByteArray::number(field));
        list.append(", \"caption\": ");
        AppendJsonString(list, captions[field]);
        if (field == kFreeTextField) {
            list.append(", \"service\": ");
            AppendJsonString(list, toQString(service.freeText));
            list.append(", \"file\": ");
            AppendJsonString(list, toQString(desired.freeText));
        } else {
            list.append(", \"service\": ").append(QByteArray::number(service.flags[field]));
            list.append(", \"file\": ").append(QByteArray::number(desired.flags[field]));
        }
        list.append('}');
    }
    list.append(']');
    return list;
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
