// gorvath-ctl: the command-line tool on the client's core. Everything but the process's own
// set-up lives in the ctl library (tool.h).
#include "common/sanitizers.h"
#include "common/undumpable.h"
#include "ctl/check.h"
#include "ctl/command_line.h"
#include "ctl/terminal.h"
#include "ctl/tool.h"
#include "ctl/usage_error.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char *argv[])
{
#ifndef GV_UNDER_ASAN
    // Passwords are in this process's memory. (The leak checker of sanitizer builds needs to
    // trace the process.)
    MakeProcessUndumpable();
#endif
    InstallInterruptHandlers();
    // Qt's GLib event loop walks a list of every socket to add or remove one; its own POSIX
    // loop keeps a table. With thousands of connections that halves the tool's work
    // (bench/ctl/RESULTS.md). The keyring's calls run a GLib loop of their own.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // The tool speaks English whatever the user's language: the system's own words in its
    // messages too (a connection refused, a name not found). The rest of the locale stays, so
    // that text reaches the terminal in its encoding.
    std::setlocale(LC_MESSAGES, "C");
    QCoreApplication::setApplicationName(QStringLiteral("gorvath-ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GV_VERSION));

    CommandLineLimits limits;
#ifdef GV_CTL_TESTS_BUILD
    // The tests' own build of the tool, which is never installed: rounds of watch may follow
    // each other within a test.
    limits.shortestInterval = std::chrono::milliseconds(100);
#endif
    // A monitoring plugin says on its standard output, as UNKNOWN, what keeps it from judging.
    const auto pluginUnknown = [](const UsageError &error) {
        const QByteArray text = PluginUnknownText(error.text());
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return static_cast<int>(PluginState::Unknown);
    };
    Invocation invocation;
    try {
        invocation = ParseCommandLine(QCoreApplication::arguments(), limits);
    } catch (const UsageError &error) {
        if (NamesCheck(QCoreApplication::arguments()))
            return pluginUnknown(error);
        std::fprintf(stderr,
                     "gorvath-ctl: %s\n(gorvath-ctl --help lists the commands and "
                     "options)\n",
                     error.what());
        return 2;
    }
    try {
        return RunTool(invocation);
    } catch (const UsageError &error) {
        if (invocation.action == Invocation::Action::Work && invocation.command == Command::Check)
            return pluginUnknown(error);
        std::fprintf(stderr, "gorvath-ctl: %s\n", error.what());
        return 2;
    }
}
