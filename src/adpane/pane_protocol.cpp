#include "adpane/pane_protocol.h"

#include <QRandomGenerator>

#include <array>

namespace {

constexpr char kToken[] = "token ";
constexpr qsizetype kTokenWords = 4; // of 32 bits
constexpr qsizetype kTokenDigits = kTokenWords * 8;
constexpr char kNavigate[] = "navigate ";
constexpr char kWindow[] = "window ";
constexpr char kUnavailable[] = "unavailable ";
constexpr char kLineArgument[] = "--line-fd=";

// The argument of `line` after `command`, without the final line break; nothing when the line
// is not that command, has no line break or is too long.
std::optional<QByteArray> argumentOf(const QByteArray &line, const char *command)
{
    if (line.size() > kPaneMaxLine || !line.endsWith('\n') || !line.startsWith(command))
        return std::nullopt;
    QByteArray argument = line.sliced(static_cast<qsizetype>(qstrlen(command))).chopped(1);
    if (argument.isEmpty() || argument.contains('\n') || argument.contains('\r'))
        return std::nullopt;
    return argument;
}

} // namespace

QByteArray NewPaneToken()
{
    std::array<quint32, kTokenWords> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray token;
    for (const quint32 word : words)
        token += QByteArray::number(word, 16).rightJustified(8, '0');
    return token;
}

QByteArray PaneTokenLine(const QByteArray &token)
{
    return kToken + token + '\n';
}

std::optional<QByteArray> ReadPaneTokenLine(const QByteArray &line)
{
    auto argument = argumentOf(line, kToken);
    if (!argument || argument->size() != kTokenDigits)
        return std::nullopt;
    for (const char c : *argument) {
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f'))
            return std::nullopt;
    }
    return argument;
}

QByteArray PaneNavigateLine(const QUrl &address)
{
    // The encoded form holds no blank and no line break.
    return kNavigate + address.toEncoded() + '\n';
}

std::optional<QUrl> ReadPaneNavigateLine(const QByteArray &line)
{
    const auto argument = argumentOf(line, kNavigate);
    if (!argument)
        return std::nullopt;
    QUrl address = QUrl::fromEncoded(*argument, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative())
        return std::nullopt;
    return address;
}

QByteArray PaneWindowLine(quint64 window)
{
    return kWindow + QByteArray::number(window) + '\n';
}

std::optional<quint64> ReadPaneWindowLine(const QByteArray &line)
{
    const auto argument = argumentOf(line, kWindow);
    if (!argument)
        return std::nullopt;
    for (const char c : *argument) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 window = argument->toULongLong(&ok);
    if (!ok || window == 0)
        return std::nullopt;
    return window;
}

QByteArray PaneUnavailableLine(const QByteArray &reason)
{
    return kUnavailable + reason + '\n';
}

std::optional<QByteArray> ReadPaneUnavailableLine(const QByteArray &line)
{
    auto argument = argumentOf(line, kUnavailable);
    if (!argument)
        return std::nullopt;
    for (const char c : *argument) {
        if (c < ' ' || c > '~')
            return std::nullopt;
    }
    return argument;
}

QString PaneLineArgument(int descriptor)
{
    return QLatin1String(kLineArgument) + QString::number(descriptor);
}

std::optional<int> ReadPaneLineArgument(const QStringList &arguments)
{
    std::optional<int> descriptor;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1String(kLineArgument)))
            continue;
        const QString number = arguments[i].sliced(qsizetype(qstrlen(kLineArgument)));
        bool ok = !number.isEmpty();
        for (const QChar c : number)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int value = ok ? number.toInt(&ok) : 0;
        descriptor = ok && value > 2 ? std::optional<int>(value) : std::nullopt;
    }
    return descriptor;
}
