#pragma once

#include "ctl/services.h"
#include "rules/config_codec.h"

#include <QByteArray>
#include <QString>

// The tool's JSON form: one object a service, one a line, texts converted from Windows-1252 to
// UTF-8. The keys come in a fixed order, so that outputs compare line by line.

// {"service": NAME, "address": "...", "port": N, "flags": [57 numbers], "freeText": "...",
// "running": N} and a line end. NAME is what the output calls the service.
QByteArray ConfigurationJson(const ServiceTarget &target, const RuleConfiguration &configuration);

// {"service": NAME, "address": "...", "port": N, "running": N} and a line end.
QByteArray StatusJson(const ServiceTarget &target, std::int32_t running);

// What `apply` reads: the rules of one such object. Its running state counts only when the
// file gives one.
struct RulesFile
{
    RuleConfiguration rules;
    bool runningGiven = false;
};

// Reads one object as ConfigurationJson writes it; other keys are ignored. Throws UsageError,
// naming `source`, when it is no such object, when a flag is no whole number or one of flags 0
// to 16 (the ones sent) is not 0 or 1, or when the free text would not come back as it was
// sent: a "#", a "CONFIG:" at its start, a line break or a NUL, or a character that
// Windows-1252 lacks.
RulesFile ReadRulesJson(const QByteArray &json, const QString &source);
