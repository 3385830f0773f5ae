#pragma once

#include <chrono>
#include <deque>

namespace demo {

// The wrong passwords that the whole service takes in a minute, from every peer together. Each
// peer's own are held back by its login delays (PeerTable), but a party with many peers (many
// IPv4 addresses, many /64s) guesses on each of them at once; past this budget, every wrong
// password ends its connection, whoever sent it, so that each guess costs a new connection and
// its peer's wait. A right password is taken all the same: the budget never locks anyone out.
//
// The time is passed in, so that the rules can be followed through minutes in a test.
class WrongPasswordBudget
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::minutes window{1};
    static constexpr int defaultPerMinute = 30;

    explicit WrongPasswordBudget(int perMinute = defaultPerMinute);

    // Counts a wrong password checked at `now`; true while the minute up to it holds no more
    // than the budget, this one included. Those past the budget count too: while they keep
    // coming, the budget stays spent.
    [[nodiscard]] bool spend(Clock::time_point now);
    [[nodiscard]] int perMinute() const { return m_perMinute; }

private:
    // The last perMinute wrong passwords at most, oldest first: memory bounded by the budget.
    std::deque<Clock::time_point> m_recent;
    int m_perMinute;
};

} // namespace demo
