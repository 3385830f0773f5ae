#include "connection/lookup_pool.h"

#include "connection/failure_texts.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// What the pool's threads share with it. The pool lets go of it when it is destroyed; a thread
// that comes back later finds no owner, delivers nothing and ends.
struct LookupPool::Shared
{
    struct Request
    {
        Ticket ticket;
        Bytes name;
    };

    std::mutex mutex;
    LookupPool *owner = nullptr;
    Resolver resolver = ResolveFirstIPv4;
    std::deque<Request> line;
    int limit = 1;
    int threads = 0;
};

LookupPool::LookupPool(int limit, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->limit = std::max(limit, 1);
}

LookupPool::~LookupPool()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->line.clear();
}

void LookupPool::setResolver(Resolver resolver)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->resolver = std::move(resolver);
}

LookupPool::Ticket LookupPool::lookUp(const Bytes &name, Done done)
{
    const Ticket ticket = m_nextTicket++;
    m_waiting.emplace(ticket, std::move(done));

    const std::lock_guard lock(m_shared->mutex);
    m_shared->line.push_back({ticket, name});
    if (m_shared->threads >= m_shared->limit)
        return ticket;
    try {
        std::thread([shared = m_shared] { work(shared); }).detach();
        ++m_shared->threads;
    } catch (const std::system_error &error) {
        // No thread to look the name up on. With others running, they take it in turn;
        // without any, it fails as a lookup that failed.
        if (m_shared->threads == 0) {
            m_shared->line.pop_back();
            ResolveResult result;
            result.error = error.code().value();
            result.description = SystemErrorDescription(result.error);
            QMetaObject::invokeMethod(
                this, [this, ticket, result] { deliver(ticket, result); }, Qt::QueuedConnection);
        }
    }
    return ticket;
}

void LookupPool::cancel(Ticket ticket)
{
    if (m_waiting.erase(ticket) == 0)
        return;
    const std::lock_guard lock(m_shared->mutex);
    auto &line = m_shared->line;
    const auto queued = std::find_if(line.begin(), line.end(), [ticket](const Shared::Request &r) {
        return r.ticket == ticket;
    });
    if (queued != line.end())
        line.erase(queued);
}

void LookupPool::deliver(Ticket ticket, const ResolveResult &result)
{
    const auto waiting = m_waiting.find(ticket);
    if (waiting == m_waiting.end())
        return; // cancelled while it ran
    const Done done = std::move(waiting->second);
    m_waiting.erase(waiting);
    done(result);
}

void LookupPool::work(const std::shared_ptr<Shared> &shared)
{
    std::unique_lock lock(shared->mutex);
    while (shared->owner != nullptr && !shared->line.empty()) {
        const Shared::Request request = std::move(shared->line.front());
        shared->line.pop_front();
        const Resolver resolve = shared->resolver;
        lock.unlock();
        const ResolveResult result = resolve(request.name);
        lock.lock();
        if (LookupPool *owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner, [owner, ticket = request.ticket, result] { owner->deliver(ticket, result); },
                Qt::QueuedConnection);
        }
    }
    --shared->threads;
}
