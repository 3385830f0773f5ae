#pragma once

#include "ctl/outcome.h"
#include "ctl/rule_rows.h"
#include "ctl/services.h"
#include "rules/config_codec.h"

#include <QByteArray>

#include <cstddef>
#include <vector>

// `diff`: where a service's rules differ from the ones a file asks for. Flags 0 to 56 and the
// free text are compared; the running state is no rule.

// The fields that differ, in field order: 0 to 56, then 57 for the free text.
std::vector<std::size_t> RuleDifferences(const RuleConfiguration &service,
                                         const RuleConfiguration &desired);

// A line a difference, "web1: field 3 (Guests: Shouting (capital letters)): service 0, file 1",
// or "web1: no difference".
QByteArray DifferenceLines(const ServiceTarget &target, const RuleConfiguration &service,
                           const RuleConfiguration &desired, const RowCaptions &captions);

// One field that differs, as JSON: {"field": N, "caption": "...", ONENAME: value, OTHERNAME:
// value}, the free text as the field "freeText".
QByteArray FieldDifferenceJson(std::size_t field, const RowCaptions &captions, const char *oneName,
                               const RuleConfiguration &one, const char *otherName,
                               const RuleConfiguration &other);

// The JSON list of `fields`: [{"field": N, "caption": "...", "service": value, "file": value},
// ...], the free text as the field "freeText".
QByteArray DifferenceListJson(const std::vector<std::size_t> &fields,
                              const RuleConfiguration &service, const RuleConfiguration &desired,
                              const RowCaptions &captions);

// The JSON line: "running", then "differences": [{"field": N, "caption": "...", "service":
// value, "file": value}, ...], the free text as the field "freeText".
QByteArray DifferencesJson(const ServiceTarget &target, const SessionOutcome &outcome,
                           const RuleConfiguration &desired, const RowCaptions &captions);
