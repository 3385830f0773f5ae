#include "ctl/rule_diff.h"

std::vector<std::size_t> SentFieldsThatDiffer(const RuleConfiguration &a,
                                              const RuleConfiguration &b)
{
    std::vector<std::size_t> fields;
    for (std::size_t i = 0; i < kSavedFlagCount; ++i) {
        if (a.flags[i] != b.flags[i])
            fields.push_back(i);
    }
    if (a.freeText != b.freeText)
        fields.push_back(kFreeTextField);
    return fields;
}

std::vector<std::size_t> UnsentFieldsThatDiffer(const RuleConfiguration &a,
                                                const RuleConfiguration &b, bool withRunning)
{
    std::vector<std::size_t> fields;
    for (std::size_t i = kSavedFlagCount; i < kRuleFlagCount; ++i) {
        if (a.flags[i] != b.flags[i])
            fields.push_back(i);
    }
    if (withRunning && a.running != b.running)
        fields.push_back(kRunningStateField);
    return fields;
}

std::vector<std::size_t> RuleFieldsThatDiffer(const RuleConfiguration &a,
                                              const RuleConfiguration &b)
{
    std::vector<std::size_t> fields;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
        if (a.flags[i] != b.flags[i])
            fields.push_back(i);
    }
    if (a.freeText != b.freeText)
        fields.push_back(kFreeTextField);
    return fields;
}
