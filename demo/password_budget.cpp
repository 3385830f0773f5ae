#include "password_budget.h"

#include <algorithm>

namespace demo {

WrongPasswordBudget::WrongPasswordBudget(int perMinute) : m_perMinute(std::max(perMinute, 1)) {}

bool WrongPasswordBudget::spend(Clock::time_point now)
{
    while (!m_recent.empty() && now - m_recent.front() >= window) {
        m_recent.pop_front();
    }
    const bool within = int(m_recent.size()) < m_perMinute;
    if (!within) {
        m_recent.pop_front();
    }
    m_recent.push_back(now);
    return within;
}

} // namespace demo
