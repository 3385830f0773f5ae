/*
 * Caps how many services are worked on at once by the process's open-file limit, then runs a Fleet
 * on a local event loop until it finishes or a signal arrives. The cap is settled first, because
 * the fleet takes its number of jobs on construction. Progress opens before the fleet starts and
 * ends after the loop returns.
 */
#include "ctl/fleet_run.h"

#include "common/deadlines.h"
#include "connection/lookup_pool.h"
#include "ctl/terminal.h"

#include <QEventLoop>
#include <QString>

#include <algorithm>

#include <sys/resource.h>

namespace {

// Descriptors the tool needs besides its connections: standard streams, files, the keyring's
// bus, the event loop's own.
constexpr rlim_t kSpareDescriptors = 64;

// The soft limit on open files raised to the hard one, so that many connections fit; the
// limit now in effect.
rlim_t raiseOpenFileLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A refused raise is no error: the soft limit read above still holds and is returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return raised.rlim_cur;
    }
    return limit.rlim_cur;
}

} // namespace

int ServicesAtOnce(int jobs, std::size_t count, Console &console)
{
    // Each connection takes a descriptor.
    const rlim_t openFiles = raiseOpenFileLimit();
    // With 1024 open files 960 connections fit, so 2000 jobs for 1500 services become 960. At 64
    // or fewer the unsigned subtraction would give 0 or wrap, so 1 is used.
    const rlim_t fitting = openFiles > kSpareDescriptors ? openFiles - kSpareDescriptors : 1;
    const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(jobs), std::max<rlim_t>(count, 1));
    if (wanted > fitting) {
        console.diagnostic(QStringLiteral("gorvath-ctl: at most %1 services at a time: the "
                                          "open-file limit is %2\n")
                               .arg(fitting)
                               .arg(openFiles)
                               .toUtf8());
    }
    return static_cast<int>(std::min(wanted, fitting));
}

FleetRun RunFleet(std::vector<FleetMember> members, const Task &task, const Pacing &pacing,
                  int jobs, Console &console, const Fleet::Report &report,
                  const Fleet::Trace &trace, std::optional<std::chrono::milliseconds> deadline)
{
    const int atOnce = ServicesAtOnce(jobs, members.size(), console);

    LookupPool lookups(kConcurrentLookups);
    Deadlines deadlines;
    const SessionContext context{task, pacing, lookups, deadlines};
    Fleet fleet(
        std::move(members), context, atOnce, report,
        [&console](std::size_t succeeded, std::size_t failed) {
            console.progress(succeeded, failed);
        },
        trace);
    if (deadline)
        fleet.setDeadline(*deadline);

    QEventLoop loop;
    FleetRun run;
    // Queued, because quit() does nothing before exec(): a fleet that finished within start()
    // would otherwise leave the loop waiting for good.
    QObject::connect(&fleet, &Fleet::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    RouteInterrupts(&loop, [&](int signal) {
        run.interrupted = signal;
        // A stopped fleet reports nothing more, so the loop is ended here instead of by
        // finished().
        fleet.stop();
        loop.quit();
    });
    console.progress(0, 0);
    fleet.start();
    loop.exec();
    console.end();
    run.failed = fleet.failed();
    return run;
}
