#pragma once

#include "ctl/rule_rows.h"
#include "ctl/rules_json.h"
#include "ctl/services.h"
#include "ctl/session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the tool prints, one service at a time: results on standard output, failures and notes
// on standard error, each line starting with the service's label. Every text ends in a line end.

// "running" or "stopped".
QString RunningText(bool running);

// "web1: running" or "web1: stopped".
QByteArray StatusLine(const ServiceTarget &target, bool running);

// What apply, start and stop did: "web1: applied", "web1: started", "web1: stopped" where
// something changed; "web1: no change", "web1: already running", "web1: already stopped" where
// nothing needed to.
QByteArray ChangeLine(const ServiceTarget &target, Command command, const SessionOutcome &outcome);

// A field's value as the readable forms show it: the number, or the free text in quotes, its
// control and format characters and its quotes escaped.
QString FieldValueText(const RuleConfiguration &configuration, std::size_t field);

// The readable form of `get`: a heading with the running state, then a row a field, its
// number, its caption and its value; the free text in quotes.
QByteArray ReadableConfiguration(const ServiceTarget &target,
                                 const RuleConfiguration &configuration,
                                 const RowCaptions &captions);

// "web1: unreachable: Connection refused", the kind of failure first.
QByteArray FailureLine(const ServiceTarget &target, const SessionOutcome &outcome);

// What `apply --dry-run` would change, field by field ("web1: field 3 (Guests: Shouting
// (capital letters)): 0 -> 1"), or "web1: no change".
QByteArray ChangeLines(const ServiceTarget &target, const RuleConfiguration &service,
                       const RuleConfiguration &wanted, const RowCaptions &captions);

// Where the file differs from the service in the flags the protocol cannot send (17 to 56), on
// one line; empty when it does not.
QByteArray UnsentNote(const ServiceTarget &target, const RuleConfiguration &service,
                      const RulesFile &file);

// Whether the file gives a running state, and the service is in the other one: apply cannot
// send it.
bool RunningStateDiffers(const RuleConfiguration &service, const RulesFile &file);

// Once a run, not once a service (a restore from cron would mail a line for each): the
// services whose running state differs from the file's, the first few of `labels` named, and
// how to change it. Empty for none.
QByteArray RunningStateNote(const QStringList &labels, std::size_t count);

// Standard output and standard error, with a progress line (done, failed, total) at the
// bottom of a terminal while many services are at work. The line is redrawn at most ten
// times a second, put aside for every other line, and cleared at the end.
class Console
{
public:
    Console(std::FILE *out, std::FILE *err, bool showProgress, std::size_t total);

    void result(const QByteArray &text);
    void diagnostic(const QByteArray &text);
    void progress(std::size_t succeeded, std::size_t failed);
    void end();

    // False once a write to standard output failed (a full disk, a closed pipe).
    bool outputWritten() const;

private:
    void write(std::FILE *stream, const QByteArray &text);
    void draw();
    void clear();

    std::FILE *m_out;
    std::FILE *m_err;
    bool m_showProgress;
    std::size_t m_total;
    std::size_t m_succeeded = 0;
    std::size_t m_failed = 0;
    bool m_drawn = false;
    QElapsedTimer m_sinceDrawn;
};
