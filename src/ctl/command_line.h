#pragma once

#include "ctl/inventory.h"
#include "ctl/session.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the command line asks of the tool:
//   gorvath-ctl [options] status|get|apply FILE|diff FILE|start|stop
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
    QString rulesFile;                 // apply, diff: a path, or "-" for standard input
    QString passwordService;           // password store|forget: a NAME or ADDRESS[:PORT]
    std::vector<SelectionWord> select; // -s and -g, in the order given
    QStringList serviceFiles;          // -f, in order
    QString passwordFile;
    bool passwordStdin = false;
    QString languageFile;
    bool json = false;
    bool dryRun = false;
    bool quiet = false;   // -q: failures only
    bool verbose = false; // -v: every protocol step
    int jobs = 256;
    Pacing pacing;

    // Whether the command reads a rules FILE (apply, diff).
    bool readsRules() const;
};

// The most services at work at a time that --jobs takes.
inline constexpr int kMostJobs = 100000;

// Throws UsageError for an unknown option or command, a missing or extra argument, a value
// out of range, or options that do not go together.
Invocation ParseCommandLine(const QStringList &arguments);

// --help: every command and every option.
QString HelpText();
