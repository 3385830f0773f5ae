#pragma once

#include <QHash>
#include <QHostAddress>

#include <chrono>

namespace demo {

// What the service keeps of each peer address, across its connections: how many it holds open,
// and its wrong passwords, which hold its next login back. The table is bounded: an address is
// in it while it holds a connection, and after that only as long as its wrong passwords count
// and the table has room for it.
//
// The time is passed in, so that the rules can be followed through hours in a test.
class PeerTable
{
public:
    using Clock = std::chrono::steady_clock;

    // After the n-th wrong password from an address, its next login is checked no sooner than
    // this long after that one: 1 s, doubling at each, up to 60 s.
    static constexpr std::chrono::milliseconds firstLoginDelay{1000};
    static constexpr std::chrono::milliseconds maxLoginDelay{60000};
    // An address that logs in, or sends no wrong password for this long, starts again from none.
    static constexpr std::chrono::minutes forgetAfter{10};
    // Addresses remembered for their wrong passwords alone, with no connection open.
    static constexpr int defaultMaxRemembered = 4096;

    [[nodiscard]] static std::chrono::milliseconds loginDelayAfter(int wrongPasswords);

    // The address as the table knows it: an IPv4 address that reached an IPv6 socket is the
    // IPv4 address.
    [[nodiscard]] static QHostAddress keyOf(const QHostAddress &address);

    explicit PeerTable(int maxRemembered = defaultMaxRemembered);

    // Takes one more connection of `address`'s, unless it holds `limit` already.
    [[nodiscard]] bool connect(const QHostAddress &address, int limit);
    void disconnect(const QHostAddress &address, Clock::time_point now);

    // How long a login from `address` must still wait before its password is checked; zero when
    // it may be checked now.
    [[nodiscard]] std::chrono::milliseconds loginWait(const QHostAddress &address,
                                                      Clock::time_point now) const;
    // A checked password that was wrong; returns how many have come from `address` since it
    // last logged in or was forgotten, this one included. From a connection it holds.
    int wrongPassword(const QHostAddress &address, Clock::time_point now);
    // A checked password that was right: its wrong passwords are forgotten.
    void loggedIn(const QHostAddress &address);

    [[nodiscard]] int connections(const QHostAddress &address) const;
    [[nodiscard]] int wrongPasswords(const QHostAddress &address, Clock::time_point now) const;
    // Every address in the table, with a connection or remembered.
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
