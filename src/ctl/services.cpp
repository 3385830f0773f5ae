#include "ctl/services.h"

#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <algorithm>

namespace {

constexpr qsizetype kLongestHostName = 253;
constexpr qsizetype kLongestLabel = 63;

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHostLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > kLongestLabel || label.front() == u'-' ||
        label.back() == u'-')
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](QChar c) { return isAsciiLetterOrDigit(c) || c == u'-'; });
}

ServiceTarget readAddress(const QString &text, const QString &where)
{
    ServiceTarget target;
    QString address = text;
    if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        target.port = ReadPort(text.sliced(colon + 1), where);
        address.truncate(colon);
    }
    if (!IsDottedIPv4(address) && !IsHostName(address))
        throw UsageError(QStringLiteral("%1: %2 is neither an IPv4 address nor a host name "
                                        "(letters, digits, \"-\" and \".\", as DNS allows)")
                             .arg(where, Quoted(address)));
    target.address = address;
    return target;
}

} // namespace

QString ServiceTarget::endpoint() const
{
    return address + u':' + QString::number(port);
}

QString ServiceTarget::label() const
{
    return name.isEmpty() ? endpoint() : name;
}

bool IsServiceName(QStringView text)
{
    return !text.isEmpty() && text.size() <= kLongestServiceName &&
           std::all_of(text.begin(), text.end(), [](QChar c) {
               return isAsciiLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-';
           });
}

bool IsDottedIPv4(QStringView text)
{
    // "255.255.255.255" at the most: a longer text is not split, into as many parts as it has dots.
    constexpr qsizetype longest = 15;
    if (text.size() > longest)
        return false;
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](QStringView part) {
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit))
            return false;
        if (part.size() > 1 && part.front() == u'0')
            return false;
        return part.toInt() <= 255;
    });
}

bool IsHostName(QStringView text)
{
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty() || text.size() > kLongestHostName)
        return false;
    const QList<QStringView> labels = text.split(u'.');
    if (!std::all_of(labels.begin(), labels.end(), isHostLabel))
        return false;
    const QStringView last = labels.back();
    return !std::all_of(last.begin(), last.end(), isDigit);
}

std::uint16_t ReadPort(const QString &text, const QString &where)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), isDigit);
    if (!ok || !digitsOnly || port < 1 || port > 65535)
        throw UsageError(QStringLiteral("%1: the port must be a number from 1 to 65535, not %2")
                             .arg(where, Quoted(text)));
    return static_cast<std::uint16_t>(port);
}

ServiceTarget ParseServiceText(const QString &text, const QString &where)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return readAddress(text, where);
    const QString name = text.first(equals);
    if (!IsServiceName(name))
        throw UsageError(QStringLiteral("%1: %2 is no NAME: 1 to %3 of the letters A-Z and a-z, "
                                        "the digits, \".\", \"_\" and \"-\"")
                             .arg(where, Quoted(name))
                             .arg(kLongestServiceName));
    ServiceTarget target = readAddress(text.sliced(equals + 1), where);
    target.name = name;
    return target;
}
