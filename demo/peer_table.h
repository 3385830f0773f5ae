#pragma once

#include <QHash>
#include <QHostAddress>

#include <chrono>

namespace demo {

// What the service keeps of each peer, across its connections: how many it holds open, and its
// wrong passwords, which hold its next login back. A peer is what one party can use as source
// addresses at will (keyOf): the whole of 127.0.0.0/8, where any user of this machine binds to
// any of 16 million addresses, and an IPv6 /64, which one network's hosts pick their addresses
// in; elsewhere one IPv4 address. The table is bounded: a peer is in it while it holds a
// connection, and after that only as long as its wrong passwords count and the table has room
// for it.
//
// The time is passed in, so that the rules can be followed through hours in a test.
class PeerTable
{
public:
    using Clock = std::chrono::steady_clock;

    // After the n-th wrong password from a peer, its next login is checked no sooner than
    // this long after that one: 1 s, doubling at each, up to 60 s.
    static constexpr std::chrono::milliseconds firstLoginDelay{1000};
    static constexpr std::chrono::milliseconds maxLoginDelay{60000};
    // A peer that logs in, or sends no wrong password for this long, starts again from none.
    static constexpr std::chrono::minutes forgetAfter{10};
    // Peers remembered for their wrong passwords alone, with no connection open.
    static constexpr int defaultMaxRemembered = 4096;

    [[nodiscard]] static std::chrono::milliseconds loginDelayAfter(int wrongPasswords);

    // The peer that `address` belongs to, as the table knows it: 127.0.0.0 for every address of
    // 127.0.0.0/8, the first address of its /64 for IPv6, the address itself for any other IPv4
    // one. An IPv4 address that reached an IPv6 socket is the IPv4 address.
    [[nodiscard]] static QHostAddress keyOf(const QHostAddress &address);
    // How the log names the peer of `address`: "127.0.0.0/8", "2001:db8::/64", "192.0.2.7".
    [[nodiscard]] static QByteArray describe(const QHostAddress &address);

    explicit PeerTable(int maxRemembered = defaultMaxRemembered);

    // Takes one more connection of the peer of `address`, unless it holds `limit` already.
    [[nodiscard]] bool connect(const QHostAddress &address, int limit);
    void disconnect(const QHostAddress &address, Clock::time_point now);

    // How long a login from the peer of `address` must still wait before its password is
    // checked; zero when it may be checked now.
    [[nodiscard]] std::chrono::milliseconds loginWait(const QHostAddress &address,
                                                      Clock::time_point now) const;
    // A checked password that was wrong; returns how many have come from the peer of `address`
    // since it last logged in or was forgotten, this one included. From a connection it holds.
    int wrongPassword(const QHostAddress &address, Clock::time_point now);
    // A checked password that was right: its wrong passwords are forgotten.
    void loggedIn(const QHostAddress &address);

    [[nodiscard]] int connections(const QHostAddress &address) const;
    [[nodiscard]] int wrongPasswords(const QHostAddress &address, Clock::time_point now) const;
    // Every peer in the table, with a connection or remembered.
    [[nodiscard]] qsizetype size() const { return m_records.size(); }

private:
    struct Record
    {
        int connections = 0;
        int wrongPasswords = 0;
        Clock::time_point lastWrong;
    };

    [[nodiscard]] static bool quiet(const Record &record, Clock::time_point now);
    // Back within maxRemembered, with room to spare, so that a flood of addresses costs one
    // sweep for every quarter of the table it fills.
    void forgetSome(Clock::time_point now);

    QHash<QHostAddress, Record> m_records;
    int m_maxRemembered;
    int m_remembered = 0;
};

} // namespace demo
