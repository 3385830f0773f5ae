#include "ctl/output.h"

#include "ctl/comparison.h"
#include "ctl/rule_diff.h"
#include "ctl/rules_json.h"

namespace {

// What the readable and the JSON forms share: failures on standard error, apply's notes, and
// -q; each says a result in its own way.
class LinesWriter : public OutputWriter
{
public:
    LinesWriter(Console &console, const OutputForm &form, const RowCaptions &captions)
        : m_console(console), m_form(form), m_captions(captions)
    {
    }

    void outcome(const FleetMember &member, const SessionOutcome &outcome) final
    {
        const ServiceTarget &target = member.target;
        if (outcome.fetched && m_form.command == Command::Apply && member.rules && !m_form.quiet) {
            m_console.diagnostic(UnsentNote(target, *outcome.fetched, *member.rules));
            if (RunningStateDiffers(*outcome.fetched, *member.rules)) {
                if (m_runningDiffers < kNamesKept)
                    m_runningLabels.append(target.label());
                ++m_runningDiffers;
            }
        }
        if (!outcome.ok()) {
            m_console.diagnostic(FailureLine(target, outcome));
            failure(target, outcome);
            return;
        }
        // A session succeeds only once it holds the configuration it fetched, and for start
        // and stop that changed the service, the one that came after the command.
        if (const RuleConfiguration *fetched = outcome.fetched ? &*outcome.fetched : nullptr;
            fetched != nullptr && !m_form.quiet)
            result(member, outcome, *fetched,
                   member.rules ? member.rules->rules : RuleConfiguration{});
    }

    void end(const RunEnd &) override
    {
        m_console.diagnostic(RunningStateNote(m_runningLabels, m_runningDiffers));
    }

protected:
    virtual void failure(const ServiceTarget &target, const SessionOutcome &outcome) = 0;
    // `fetched`: the configuration the session holds; `desired`: the file's rules for apply and
    // diff, else the defaults.
    virtual void result(const FleetMember &member, const SessionOutcome &outcome,
                        const RuleConfiguration &fetched, const RuleConfiguration &desired) = 0;

    Console &m_console;
    const OutputForm m_form;
    const RowCaptions &m_captions;

private:
    // The services whose running state is not the file's, for one note at the end: the first
    // few of them by name, and how many.
    static constexpr std::size_t kNamesKept = 5;
    QStringList m_runningLabels;
    std::size_t m_runningDiffers = 0;
};

class Readable final : public LinesWriter
{
public:
    using LinesWriter::LinesWriter;

private:
    void failure(const ServiceTarget &, const SessionOutcome &) override {}

    void result(const FleetMember &member, const SessionOutcome &outcome,
                const RuleConfiguration &fetched, const RuleConfiguration &desired) override
    {
        const ServiceTarget &target = member.target;
        switch (m_form.command) {
        case Command::Status:
            m_console.result(StatusLine(target, outcome.running().value_or(false)));
            return;
        case Command::Get:
            m_console.result(ReadableConfiguration(target, fetched, m_captions));
            return;
        case Command::Diff:
            m_console.result(DifferenceLines(target, fetched, desired, m_captions));
            return;
        case Command::Apply:
            if (m_form.dryRun) {
                m_console.result(ChangeLines(target, fetched, desired, m_captions));
                return;
            }
            [[fallthrough]];
        case Command::Start:
        case Command::Stop:
            m_console.result(ChangeLine(target, m_form.command, outcome));
            return;
        case Command::Check:
        case Command::Watch:
            return; // their own forms: check.h, watch.h
        }
    }
};

class JsonLines final : public LinesWriter
{
public:
    using LinesWriter::LinesWriter;

private:
    void failure(const ServiceTarget &target, const SessionOutcome &outcome) override
    {
        m_console.result(FailureJson(target, outcome));
    }

    void result(const FleetMember &member, const SessionOutcome &outcome,
                const RuleConfiguration &fetched, const RuleConfiguration &desired) override
    {
        const ServiceTarget &target = member.target;
        switch (m_form.command) {
        case Command::Status:
            m_console.result(StatusJson(target, outcome));
            return;
        case Command::Get:
            m_console.result(ConfigurationJson(target, outcome));
            return;
        case Command::Diff:
            m_console.result(DifferencesJson(target, outcome, desired, m_captions));
            return;
        case Command::Apply: {
            // The fields sent that differed: what the apply changed, or, in a dry run, what it
            // would change, where "changed" says whether it would change anything, as a check
            // mode does. A dry run sends nothing after the fetch, so its running state is the
            // fetched one.
            const std::vector<std::size_t> fields = SentFieldsThatDiffer(fetched, desired);
            m_console.result(
                JsonLine(target, outcome)
                    .boolean("changed", m_form.dryRun ? !fields.empty() : outcome.changed)
                    .boolean("running", outcome.running().value_or(false))
                    .raw("differences", DifferenceListJson(fields, fetched, desired, m_captions))
                    .finish());
            return;
        }
        case Command::Start:
        case Command::Stop:
            m_console.result(ChangeJson(target, outcome));
            return;
        case Command::Check:
        case Command::Watch:
            return; // their own forms: check.h, watch.h
        }
    }
};

} // namespace

std::unique_ptr<OutputWriter> ReadableWriter(Console &console, const OutputForm &form,
                                             const RowCaptions &captions)
{
    return std::make_unique<Readable>(console, form, captions);
}

std::unique_ptr<OutputWriter> JsonLinesWriter(Console &console, const OutputForm &form,
                                              const RowCaptions &captions)
{
    return std::make_unique<JsonLines>(console, form, captions);
}
