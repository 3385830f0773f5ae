#include "adpane/pane_sandbox.h"

namespace {

// Chromium takes a switch with one dash or two, with or without a value.
bool isNoSandboxSwitch(const QString &argument)
{
    for (const QLatin1String name : {QLatin1String("--no-sandbox"), QLatin1String("-no-sandbox")}) {
        if (argument == name || argument.startsWith(name + QLatin1Char('=')))
            return true;
    }
    return false;
}

// The variable's switches as the engine reads them: parted at blanks, not at other white space,
// double quotes grouping and then dropped.
QStringList splitFlags(const QString &flags)
{
    QStringList switches;
    QString current;
    bool quoted = false;
    for (const QChar c : flags) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (!current.isEmpty())
                switches.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        switches.append(current);
    return switches;
}

// The switches the engine is given: those of its variable when it is set, which then replace
// the arguments; otherwise the process's arguments after "--webEngineArgs".
QStringList engineSwitches(const EngineStartSettings &settings)
{
    if (settings.chromiumFlags)
        return splitFlags(QString::fromLocal8Bit(*settings.chromiumFlags));
    for (qsizetype i = 0; i < settings.arguments.size(); ++i) {
        if (settings.arguments[i].compare(QLatin1String("--webEngineArgs"), Qt::CaseInsensitive) ==
            0)
            return settings.arguments.mid(i + 1);
    }
    return {};
}

} // namespace

std::optional<QByteArray> EngineRefusal(const EngineStartSettings &settings)
{
    // The engine turns its sandbox off only when told to, and then it runs as anyone.
    if (!settings.root || settings.disableSandbox)
        return std::nullopt;
    for (const QString &argument : engineSwitches(settings)) {
        if (isNoSandboxSwitch(argument))
            return std::nullopt;
    }
    return QByteArray("the web engine refuses to run as root with its sandbox on");
}
