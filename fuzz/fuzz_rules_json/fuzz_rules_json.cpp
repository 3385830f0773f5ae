// gorvath-ctl's rules files and backups on any bytes, as apply, diff and check --desired read
// them: a file it takes holds rules that the protocol can send, and, written again as the tool
// writes one (get --json: a line for each service, a failure's line for one that had failed),
// reads back the same: the same lines in the same order, for the same services, with the same
// rules and the same running state where the file gave one. A file it refuses is named, with
// what is wrong shown escaped.
#include "ctl/desired_state.h"
#include "ctl/outcome.h"
#include "ctl/rules_json.h"
#include "ctl/services.h"
#include "ctl/usage_error.h"
#include "fuzz_check.h"
#include "fuzz_shown_text.h"
#include "rules/config_codec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const QString kSource = QStringLiteral("backup.json");

// What the protocol can send and get back: flags 0 to 16 of 0 or 1, a free text of one line
// that the wire cannot split.
void checkSendable(const RulesFile &file)
{
    for (std::size_t i = 0; i < kSavedFlagCount; ++i)
        FUZZ_CHECK(file.rules.flags[i] == 0 || file.rules.flags[i] == 1);
    FUZZ_CHECK(file.rules.freeText.find_first_of(Bytes("\r\n\0", 3)) == Bytes::npos);
    FUZZ_CHECK(FreeTextSurvivesTheWire(file.rules.freeText));
}

// The same rules: the flags and the free text, and the running state when the first gave one.
void checkSameRules(const RulesFile &first, const RulesFile &again)
{
    FUZZ_CHECK(again.rules.flags == first.rules.flags);
    FUZZ_CHECK(again.rules.freeText == first.rules.freeText);
    FUZZ_CHECK(again.runningGiven);
    if (first.runningGiven)
        FUZZ_CHECK(again.rules.running == first.rules.running);
}

std::optional<QString> refusalOf(const auto &read)
{
    try {
        read();
    } catch (const UsageError &error) {
        return error.text();
    }
    return std::nullopt;
}

void checkRefusal(const QString &refusal)
{
    FUZZ_CHECK(refusal.startsWith(kSource + u':'));
    FUZZ_CHECK(FuzzShowsNothingRaw(refusal));
}

// One line as the tool writes it, for the service labelled `label`.
QByteArray lineOf(const QString &label, const RulesFile *rules)
{
    ServiceTarget target;
    target.name = label;
    target.address = QStringLiteral("127.0.0.1");
    SessionOutcome outcome;
    if (rules == nullptr) {
        outcome.failure = FailureKind::Unreachable;
        outcome.reason = QStringLiteral("Connection refused");
        return FailureJson(target, outcome);
    }
    outcome.fetched = rules->rules;
    return ConfigurationJson(target, outcome);
}

void checkBackup(const QByteArray &content)
{
    DesiredState state;
    if (const auto refusal = refusalOf([&] { state = ReadDesiredState(content, kSource); })) {
        checkRefusal(*refusal);
        return;
    }
    for (const QString &note : state.skippedNotes)
        FUZZ_CHECK(FuzzShowsNothingRaw(note));

    // Every line, in the file's order: those with rules and those skipped.
    struct Line
    {
        int number;
        QString service;
        const RulesFile *rules; // none: skipped
    };
    std::vector<Line> lines;
    for (const DesiredLine &line : state.lines) {
        FUZZ_CHECK(line.rules != nullptr);
        checkSendable(*line.rules);
        lines.push_back({line.line, line.service, line.rules.get()});
    }
    for (const DesiredLine &line : state.skipped)
        lines.push_back({line.line, line.service, nullptr});
    std::sort(lines.begin(), lines.end(),
              [](const Line &a, const Line &b) { return a.number < b.number; });
    FUZZ_CHECK(!lines.empty());

    // The tool writes the labels of its services, which are NAMEs; a file written by hand may
    // name others, which no service of the tool has: such a file is written again with NAMEs of
    // its own, one a line.
    const bool ownNames = std::all_of(lines.begin(), lines.end(),
                                      [](const Line &line) { return IsServiceName(line.service); });
    QByteArray written;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString label =
            ownNames ? lines[i].service : QStringLiteral("line-%1").arg(lines[i].number);
        written += lineOf(label, lines[i].rules);
    }

    DesiredState again;
    if (const auto refusal = refusalOf([&] { again = ReadDesiredState(written, kSource); })) {
        std::fprintf(stderr, "written again: %s\nrefused: %s\n", written.constData(),
                     qPrintable(*refusal));
        FUZZ_CHECK(!"a file written again is refused");
    }
    FUZZ_CHECK(again.single == (lines.size() == 1));
    FUZZ_CHECK(again.lines.size() == state.lines.size());
    FUZZ_CHECK(again.skipped.size() == state.skipped.size());
    std::size_t withRules = 0;
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DesiredLine &line =
            lines[i].rules ? again.lines[withRules++] : again.skipped[skipped++];
        FUZZ_CHECK(line.line == static_cast<int>(i) + 1);
        if (ownNames)
            FUZZ_CHECK(line.service == lines[i].service);
        if (lines[i].rules)
            checkSameRules(*lines[i].rules, *line.rules);
    }
}

// One object alone, as ReadRulesJson reads it.
void checkRulesObject(const QByteArray &content)
{
    RulesFile file;
    if (const auto refusal = refusalOf([&] { file = ReadRulesJson(content, kSource); })) {
        checkRefusal(*refusal);
        return;
    }
    checkSendable(file);
    const QByteArray written = lineOf(QStringLiteral("eu1"), &file);
    RulesFile again;
    FUZZ_CHECK(!refusalOf([&] { again = ReadRulesJson(written, kSource); }));
    checkSameRules(file, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkBackup(content);
    checkRulesObject(content);
    return 0;
}
