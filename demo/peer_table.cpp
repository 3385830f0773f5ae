#include "peer_table.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <vector>

namespace demo {

std::chrono::milliseconds PeerTable::loginDelayAfter(int wrongPasswords)
{
    if (wrongPasswords <= 0) {
        return std::chrono::milliseconds::zero();
    }
    // 2^6 s is past the longest already; no shift goes further.
    const int doublings = std::min(wrongPasswords - 1, 6);
    return std::min(firstLoginDelay * (1 << doublings), maxLoginDelay);
}

namespace {

constexpr quint32 loopbackNetwork = 0x7F000000U;

bool isLoopbackIPv4(quint32 ipv4)
{
    return (ipv4 >> 24) == (loopbackNetwork >> 24);
}

} // namespace

QHostAddress PeerTable::keyOf(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        // Read from the bytes: Qt takes "::" for an IPv4 address too, and the key of a key must
        // be itself.
        Q_IPV6ADDR bytes = address.toIPv6Address();
        const auto first = std::begin(bytes.c);
        if (std::all_of(first, first + 10, [](quint8 byte) { return byte == 0; }) &&
            bytes[10] == 0xFF && bytes[11] == 0xFF) {
            const quint32 ipv4 = quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 |
                                 quint32(bytes[14]) << 8 | quint32(bytes[15]);
            return keyOf(QHostAddress(ipv4));
        }
        // The scope of a link-local address goes too: the key is the network.
        std::fill(first + 8, std::end(bytes.c), quint8(0));
        return QHostAddress(bytes);
    }
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        return address;
    }
    const quint32 ipv4 = address.toIPv4Address();
    return isLoopbackIPv4(ipv4) ? QHostAddress(loopbackNetwork) : address;
}

QByteArray PeerTable::describe(const QHostAddress &address)
{
    const QHostAddress key = keyOf(address);
    if (key.protocol() == QAbstractSocket::IPv6Protocol) {
        return key.toString().toLatin1() + "/64";
    }
    if (key.protocol() == QAbstractSocket::IPv4Protocol && isLoopbackIPv4(key.toIPv4Address())) {
        return "127.0.0.0/8";
    }
    return key.toString().toLatin1();
}

PeerTable::PeerTable(int maxRemembered) : m_maxRemembered(std::max(maxRemembered, 0)) {}

bool PeerTable::quiet(const Record &record, Clock::time_point now)
{
    return now - record.lastWrong >= forgetAfter;
}

bool PeerTable::connect(const QHostAddress &address, int limit)
{
    const QHostAddress key = keyOf(address);
    const auto found = m_records.find(key);
    if (found == m_records.end()) {
        if (limit < 1) {
            return false;
        }
        m_records.insert(key, Record{1, 0, {}});
        return true;
    }
    Record &record = found.value();
    if (record.connections >= limit) {
        return false;
    }
    if (record.connections == 0) {
        --m_remembered;
    }
    ++record.connections;
    return true;
}

void PeerTable::disconnect(const QHostAddress &address, Clock::time_point now)
{
    const auto found = m_records.find(keyOf(address));
    if (found == m_records.end() || found->connections == 0) {
        return;
    }
    Record &record = found.value();
    if (--record.connections > 0) {
        return;
    }
    if (record.wrongPasswords == 0 || quiet(record, now)) {
        m_records.erase(found);
        return;
    }
    ++m_remembered;
    forgetSome(now);
}

std::chrono::milliseconds PeerTable::loginWait(const QHostAddress &address,
                                               Clock::time_point now) const
{
    const auto found = m_records.constFind(keyOf(address));
    if (found == m_records.cend() || found->wrongPasswords == 0 || quiet(*found, now)) {
        return std::chrono::milliseconds::zero();
    }
    const Clock::time_point due = found->lastWrong + loginDelayAfter(found->wrongPasswords);
    return due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now)
                     : std::chrono::milliseconds::zero();
}

int PeerTable::wrongPassword(const QHostAddress &address, Clock::time_point now)
{
    const QHostAddress key = keyOf(address);
    auto found = m_records.find(key);
    if (found == m_records.end()) {
        // Not from a connection the table knows of: remembered all the same.
        found = m_records.insert(key, Record{});
        ++m_remembered;
    }
    Record &record = found.value();
    if (quiet(record, now)) {
        record.wrongPasswords = 0;
    }
    record.wrongPasswords = std::min(record.wrongPasswords, INT_MAX - 1) + 1;
    record.lastWrong = now;
    const int count = record.wrongPasswords;
    if (record.connections == 0) {
        forgetSome(now);
    }
    return count;
}

void PeerTable::loggedIn(const QHostAddress &address)
{
    const auto found = m_records.find(keyOf(address));
    if (found != m_records.end()) {
        found->wrongPasswords = 0;
    }
}

int PeerTable::connections(const QHostAddress &address) const
{
    const auto found = m_records.constFind(keyOf(address));
    return found == m_records.cend() ? 0 : found->connections;
}

int PeerTable::wrongPasswords(const QHostAddress &address, Clock::time_point now) const
{
    const auto found = m_records.constFind(keyOf(address));
    return found == m_records.cend() || quiet(*found, now) ? 0 : found->wrongPasswords;
}

void PeerTable::forgetSome(Clock::time_point now)
{
    if (m_remembered <= m_maxRemembered) {
        return;
    }
    // Those whose wrong passwords no longer count go first ...
    std::vector<std::pair<Clock::time_point, QHostAddress>> remembered;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->connections > 0) {
            ++it;
        } else if (it->wrongPasswords == 0 || quiet(*it, now)) {
            it = m_records.erase(it);
            --m_remembered;
        } else {
            remembered.emplace_back(it->lastWrong, it.key());
            ++it;
        }
    }
    // ... then those whose last wrong password is the oldest, down to three quarters.
    const qsizetype keep = m_maxRemembered - m_maxRemembered / 4;
    if (qsizetype(remembered.size()) <= m_maxRemembered) {
        return;
    }
    const auto newestKept = remembered.end() - keep;
    std::nth_element(remembered.begin(), newestKept, remembered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto it = remembered.begin(); it != newestKept; ++it) {
        m_records.remove(it->second);
        --m_remembered;
    }
}

} // namespace demo
