#include "ctl/output.h"

#include "ctl/comparison.h"
#include "ctl/rule_diff.h"
#include "ctl/rules_json.h"

OutcomePrinter::OutcomePrinter(Console &console, const OutputForm &form,
                               const RowCaptions &captions)
    : m_console(console), m_form(form), m_captions(captions)
{
}

void OutcomePrinter::print(const FleetMember &member, const SessionOutcome &outcome)
{
    const ServiceTarget &target = member.target;
    if (m_form.command == Command::Diff && outcome.fetched && member.rules &&
        !RuleDifferences(*outcome.fetched, member.rules->rules).empty())
        ++m_differing;
    if (outcome.fetched && m_form.command == Command::Apply && member.rules && !m_form.quiet)
        m_console.diagnostic(UnsentNote(target, *outcome.fetched, *member.rules));
    if (!outcome.ok()) {
        m_console.diagnostic(FailureLine(target, outcome));
        if (m_form.json)
            m_console.result(FailureJson(target, outcome));
        return;
    }
    if (!m_form.quiet)
        printResult(member, outcome);
}

void OutcomePrinter::printResult(const FleetMember &member, const SessionOutcome &outcome)
{
    // A session succeeds only once it holds the configuration it fetched, and for start and stop
    // that changed the service, the one that came after the command.
    if (!outcome.fetched)
        return;
    const ServiceTarget &target = member.target;
    const RuleConfiguration &fetched = *outcome.fetched;
    const RuleConfiguration desired = member.rules ? member.rules->rules : RuleConfiguration{};
    const bool json = m_form.json;
    switch (m_form.command) {
    case Command::Status:
        m_console.result(json ? StatusJson(target, outcome)
                              : StatusLine(target, outcome.running().value_or(false)));
        return;
    case Command::Get:
        m_console.result(json ? ConfigurationJson(target, outcome)
                              : ReadableConfiguration(target, fetched, m_captions));
        return;
    case Command::Diff:
        m_console.result(json ? DifferencesJson(target, outcome, desired, m_captions)
                              : DifferenceLines(target, fetched, desired, m_captions));
        return;
    case Command::Apply:
        if (m_form.dryRun) {
            // As a check mode does: "changed" says whether the apply would change anything.
            const std::vector<std::size_t> fields = SentFieldsThatDiffer(fetched, desired);
            m_console.result(json ? JsonLine(target, outcome)
                                        .boolean("changed", !fields.empty())
                                        .boolean("running", fetched.running == 1)
                                        .raw("differences", DifferenceListJson(fields, fetched,
                                                                               desired, m_captions))
                                        .finish()
                                  : ChangeLines(target, fetched, desired, m_captions));
            return;
        }
        [[fallthrough]];
    case Command::Start:
    case Command::Stop:
        m_console.result(json ? ChangeJson(target, outcome)
                              : ChangeLine(target, m_form.command, outcome));
        return;
    case Command::Check:
    case Command::Watch:
        return; // their own forms: check.h, watch.h
    }
}
