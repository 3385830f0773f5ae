#pragma once

#include "common/bytes.h"
#include "connection/resolver.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

// Name lookups for many connections at once, at most `limit` of them running at any time. The
// system's resolver blocks, for as long as a silent name server makes it wait, and cannot be
// called off; so each running lookup takes one of the pool's threads, and the others wait in
// line. The threads are nobody's to wait for: a lookup that hangs holds its thread, not the
// program's end, and a caller that gives up on a lookup cancels it, which drops it from the
// line or, once it runs, drops its result.
class LookupPool : public QObject
{
    Q_OBJECT

public:
    using Resolver = std::function<ResolveResult(const Bytes &name)>;
    using Done = std::function<void(const ResolveResult &)>;
    using Ticket = std::uint64_t;

    explicit LookupPool(int limit, QObject *parent = nullptr);
    // Lets go of every lookup: results that come back later reach nobody.
    ~LookupPool() override;

    LookupPool(const LookupPool &) = delete;
    LookupPool &operator=(const LookupPool &) = delete;

    // Queues a lookup of `name`. `done` runs later from this object's event loop, never inside
    // this call, unless the lookup is cancelled first.
    Ticket lookUp(const Bytes &name, Done done);
    void cancel(Ticket ticket);

    // ResolveFirstIPv4 unless tests put another; for the lookups that start from then on.
    void setResolver(Resolver resolver);

private:
    struct Shared;
    void deliver(Ticket ticket, const ResolveResult &result);
    static void work(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
    std::unordered_map<Ticket, Done> m_waiting;
    Ticket m_nextTicket = 1;
};
