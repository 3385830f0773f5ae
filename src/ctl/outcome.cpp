#include "ctl/outcome.h"

#include <ctime>

QString FailureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Refused:
        return QStringLiteral("refused");
    case FailureKind::Unreachable:
        return QStringLiteral("unreachable");
    case FailureKind::TimedOut:
        return QStringLiteral("timed-out");
    case FailureKind::NotVerified:
        return QStringLiteral("not-verified");
    case FailureKind::BadConfiguration:
        return QStringLiteral("bad-configuration");
    }
    return {};
}

QString FailureKindText(FailureKind kind)
{
    return FailureKindName(kind).replace(u'-', u' ');
}

std::optional<bool> SessionOutcome::running() const
{
    if (after)
        return after->running == 1;
    if (fetched)
        return fetched->running == 1;
    return std::nullopt;
}

QString IsoTime(SessionOutcome::Clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    struct tm utc = {};
    ::gmtime_r(&seconds, &utc);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(utc.tm_year + 1900, 4, 10, QLatin1Char('0'))
        .arg(utc.tm_mon + 1, 2, 10, QLatin1Char('0'))
        .arg(utc.tm_mday, 2, 10, QLatin1Char('0'))
        .arg(utc.tm_hour, 2, 10, QLatin1Char('0'))
        .arg(utc.tm_min, 2, 10, QLatin1Char('0'))
        .arg(utc.tm_sec, 2, 10, QLatin1Char('0'))
        .arg(static_cast<int>(ms % 1000), 3, 10, QLatin1Char('0'));
}
