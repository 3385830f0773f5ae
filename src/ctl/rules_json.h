#pragma once

#include "ctl/outcome.h"
#include "ctl/services.h"
#include "rules/config_codec.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

// The tool's JSON form: one object a service, one a line, texts converted from Windows-1252 to
// UTF-8. The keys come in a fixed order, so that outputs compare line by line. Every line
// begins alike:
//   {"service": LABEL, "address": "...", "port": N, "ok": true|false, "time": "<ISO 8601 UTC>"
// then, for a failure, "error": {"kind": "...", "message": "..."} and nothing else; for a
// success, what the command has to say.

// `text` as a JSON string. Control characters, C1 ones included (the code page's five
// unassigned bytes come out as those), are escaped, so that a line of output is always one line
// on a terminal.
void AppendJsonString(QByteArray &out, QStringView text);

// One line, built key by key after the common beginning.
class JsonLine
{
public:
    JsonLine(const ServiceTarget &target, const SessionOutcome &outcome);

    JsonLine &boolean(const char *key, bool value);
    JsonLine &number(const char *key, qint64 value);
    JsonLine &string(const char *key, QStringView value);
    // `json` is a value already in JSON: a list, an object.
    JsonLine &raw(const char *key, const QByteArray &json);
    // The line, closed and ended.
    QByteArray finish();

private:
    QByteArray m_out;
};

// A failure's "error" object: {"kind": "...", "message": "..."}.
QByteArray ErrorJson(const SessionOutcome &outcome);

// A failed service: "error" with its kind and message.
QByteArray FailureJson(const ServiceTarget &target, const SessionOutcome &outcome);

// status: "running".
QByteArray StatusJson(const ServiceTarget &target, const SessionOutcome &outcome);

// get: "flags" (the 57 numbers), "freeText", "running", from the fetched configuration.
QByteArray ConfigurationJson(const ServiceTarget &target, const SessionOutcome &outcome);

// apply, start, stop: "changed", "running".
QByteArray ChangeJson(const ServiceTarget &target, const SessionOutcome &outcome);

// What `apply` and `diff` read: the rules of one such object. Its running state counts only
// when the object gives one.
struct RulesFile
{
    RuleConfiguration rules;
    bool runningGiven = false;
};

// Reads one object as ConfigurationJson writes it, "running" a JSON boolean or, as backups
// written before it was one hold it, the number 1 or 0; other keys are ignored. Throws UsageError,
// naming `source`, when a flag is no whole number or one of flags 0 to 16 (the ones sent) is
// not 0 or 1, or when the free text would not come back as it was sent: a "#", a "CONFIG:" at
// its start, a line break or a NUL, or a character that Windows-1252 lacks.
RulesFile ReadRulesObject(const QJsonObject &object, const QString &source);

// One JSON document that is such an object; UsageError, naming `source`, when it is not.
RulesFile ReadRulesJson(const QByteArray &json, const QString &source);
