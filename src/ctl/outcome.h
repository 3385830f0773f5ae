#pragma once

#include "rules/config_codec.h"

#include <QString>

#include <chrono>
#include <optional>

// What became of one service: the record every output form (readable, JSON, a monitoring
// plugin's verdict, metrics) is made from.

// Why a service failed. The JSON form names each kind ("timed-out"), the readable one says it
// ("timed out").
enum class FailureKind
{
    Refused,          // the service refused the password
    Unreachable,      // no address, no connection, or the connection was lost
    TimedOut,         // a lookup, the connection or an answer did not come in time
    NotVerified,      // the service did not do what was asked
    BadConfiguration, // the service's configuration cannot be read
};

// "refused", "unreachable", "timed-out", "not-verified", "bad-configuration".
QString FailureKindName(FailureKind kind);
// "refused", "unreachable", "timed out", "not verified", "bad configuration".
QString FailureKindText(FailureKind kind);

struct SessionOutcome
{
    using Clock = std::chrono::system_clock;

    std::optional<FailureKind> failure;       // nothing: the service did what it was asked
    QString reason;                           // for a failure, in a few words
    Clock::time_point time;                   // when the result was known
    std::optional<RuleConfiguration> fetched; // the configuration the service sent first
    std::optional<RuleConfiguration> after;   // the one it sent after the command
    // apply, start, stop: something was sent that changed the service. False when it already
    // was as asked (and nothing more was sent), and for every other command.
    bool changed = false;
    // apply, start, stop: the command or the save went out, whether or not it was verified
    // after: what the change log says was tried.
    bool commandSent = false;
    // From the session's start to its end: the lookup, the connection, the waits.
    std::chrono::nanoseconds duration{0};

    bool ok() const { return !failure; }
    // Whether the service runs, as it last said: after the command, else as fetched. Nothing
    // when it said nothing. A session succeeds only with a running state of 0 or 1.
    std::optional<bool> running() const;
};

// "2025-06-01T12:00:00.123Z": ISO 8601, in UTC, to the millisecond.
QString IsoTime(SessionOutcome::Clock::time_point time);
