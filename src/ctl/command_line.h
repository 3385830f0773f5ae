#pragma once

#include "ctl/session.h"

#include <QString>
#include <QStringList>

// What the command line asks of the tool:
//   gorvath-ctl [options] status|get|apply FILE|start|stop
//   gorvath-ctl [options] password store|forget SERVICE
struct Invocation
{
    enum class Action
    {
        Work,           // a command on the services
        StorePassword,  // password store SERVICE
        ForgetPassword, // password forget SERVICE
        Help,
        Version,
    };

    Action action = Action::Work;
    Command command = Command::Status;
    QString applyFile;        // apply: a path, or "-" for standard input
    QString passwordService;  // password store|forget: a NAME or ADDRESS[:PORT]
    QStringList services;     // -s, in order
    QStringList serviceFiles; // -f, in order
    QString passwordFile;
    QString languageFile;
    bool json = false;
    bool dryRun = false;
    int jobs = 256;
    Pacing pacing;
};

// The most services at work at a time that --jobs takes.
inline constexpr int kMostJobs = 100000;

// Throws UsageError for an unknown option or command, a missing or extra argument, a value
// out of range, or options that do not go together.
Invocation ParseCommandLine(const QStringList &arguments);

// --help: every command and every option.
QString HelpText();
