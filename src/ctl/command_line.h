#pragma once

#include "ctl/inventory.h"
#include "ctl/session.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

// What the command line asks of the tool:
//   gorvath-ctl [options] status|get|apply FILE|diff FILE|start|stop|check|watch
//   gorvath-ctl [options] password store|forget|set SERVICE
//   gorvath-ctl [options] inventory [check [FILE|-]|init]
struct Invocation
{
    enum class Action
    {
        Work,           // a command on the services
        StorePassword,  // password store SERVICE
        ForgetPassword, // password forget SERVICE
        SetPassword,    // password set SERVICE
        Inventory,      // inventory: the services of the services files
        CheckInventory, // inventory check [FILE|-]
        InitInventory,  // inventory init
        Help,
        Version,
    };

    Action action = Action::Work;
    Command command = Command::Status;
    // apply, diff, and --desired: a path, or "-" for standard input
    QString rulesFile;
    QString passwordService;           // password store|forget|set: a NAME or ADDRESS[:PORT]
    QString inventoryFile;             // inventory check: FILE, "-", or empty for -f's files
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
    // --deadline, -t: the whole run's bound, from its first connection; nothing for none.
    std::optional<std::chrono::milliseconds> deadline;
    // Monitoring: check, watch, and the metrics of status and check.
    bool desired = false;                      // --desired: rulesFile is what to compare with
    bool expectRunning = true;                 // check --expect: running, or stopped
    bool openMetrics = false;                  // --format openmetrics
    std::chrono::milliseconds interval{60000}; // watch --interval
    QString textFile;                          // watch --textfile
    QString listen;    // watch --listen, as ListenAddressText writes it ("127.0.0.1:9184")
    QString watchName; // --watch-name: the metrics' watch label; empty for the default

    // Whether the command reads a rules FILE (apply, diff, --desired).
    bool readsRules() const;
};

// What the command line lets through. The tests' own build of the tool lowers the shortest
// interval of watch, so that rounds follow each other within a test; the installed tool keeps
// 10 s, which spares the services a watch that never pauses.
struct CommandLineLimits
{
    std::chrono::milliseconds shortestInterval{10000};
};

// The most services at work at a time that --jobs takes.
inline constexpr int kMostJobs = 100000;

// Throws UsageError for an unknown option or command, a missing or extra argument, a value
// out of range, or options that do not go together.
Invocation ParseCommandLine(const QStringList &arguments, const CommandLineLimits &limits = {});

// Whether the command line names the command check, even one that is otherwise wrong: a
// monitoring plugin reports a usage error as UNKNOWN, with exit status 3.
bool NamesCheck(const QStringList &arguments);

// --help: every command and every option.
QString HelpText();
