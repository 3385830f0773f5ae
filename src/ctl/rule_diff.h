#pragma once

#include "rules/config_codec.h"

#include <cstddef>
#include <vector>

// Where two configurations differ, by field number: 0 to 56 the flags, 57 the free text, 58 the
// running state. The save message carries only flags 0 to 16 and the free text; the other
// fields and the running state are the service's alone.

// The fields the save message carries (0 to 16, and 57) that differ.
std::vector<std::size_t> SentFieldsThatDiffer(const RuleConfiguration &a,
                                              const RuleConfiguration &b);

// The fields it cannot carry (17 to 56, and 58 when `withRunning`) that differ.
std::vector<std::size_t> UnsentFieldsThatDiffer(const RuleConfiguration &a,
                                                const RuleConfiguration &b, bool withRunning);

// The rules that differ: flags 0 to 56, then the free text (57). The running state is no rule.
std::vector<std::size_t> RuleFieldsThatDiffer(const RuleConfiguration &a,
                                              const RuleConfiguration &b);
