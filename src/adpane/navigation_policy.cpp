#include "adpane/navigation_policy.h"

#include <QString>

#include <algorithm>

namespace {

bool isWebAddress(const QUrl &address)
{
    const QString scheme = address.scheme();
    return address.isValid() && !address.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int defaultPort(const QUrl &address)
{
    return address.scheme() == QLatin1String("https") ? 443 : 80;
}

int effectivePort(const QUrl &address)
{
    return address.port(defaultPort(address));
}

// One address as the engine writes it, which leaves out its scheme's default port: the
// advertisement's address may be built with it written out ("https://host:443/pub.html").
QUrl comparable(const QUrl &address)
{
    QUrl shown = address.adjusted(QUrl::RemoveFragment);
    if (isWebAddress(shown) && shown.port() == defaultPort(shown))
        shown.setPort(-1);
    return shown;
}

// QUrl keeps schemes and host names in lower case.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return isWebAddress(a) && isWebAddress(b) && a.scheme() == b.scheme() &&
           a.host(QUrl::FullyEncoded) == b.host(QUrl::FullyEncoded) &&
           effectivePort(a) == effectivePort(b);
}

// Not an address: QUrl writes an IPv6 address with colons and an IPv4 one in dotted digits.
bool isHostName(const QString &host)
{
    return !host.contains(QLatin1Char(':')) &&
           !std::all_of(host.cbegin(), host.cend(),
                        [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); });
}

// Whether one host is the other's "www." form.
bool isWwwForm(const QString &host, const QString &other)
{
    static const QString www = QStringLiteral("www.");
    return isHostName(host) && isHostName(other) && (host == www + other || other == www + host);
}

// The most redirects to another origin that the advertisement's address may take in a row:
// one up to https and one to or from the "www." form.
constexpr int kMostOrigins = 2;

bool isFramePage(const QUrl &address)
{
    const QString scheme = address.scheme();
    return isWebAddress(address) || scheme == QLatin1String("data") ||
           scheme == QLatin1String("blob") || scheme == QLatin1String("about");
}

} // namespace

NavigationVerdict JudgeNavigation(const QUrl &advertisement, const QUrl &target,
                                  NavigationCause cause, bool mainFrame)
{
    if (cause == NavigationCause::NewWindow)
        return isWebAddress(target) ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
    if (!mainFrame)
        return isFramePage(target) ? NavigationVerdict::Load : NavigationVerdict::Refuse;
    if (sameOrigin(advertisement, target))
        return NavigationVerdict::Load;
    if (cause == NavigationCause::LinkClicked && isWebAddress(target))
        return NavigationVerdict::OpenInBrowser;
    return NavigationVerdict::Refuse;
}

bool IsRedirectWithinItsSite(const QUrl &from, const QUrl &to)
{
    if (!isWebAddress(from) || !isWebAddress(to))
        return false;
    const bool upgrade =
        from.scheme() == QLatin1String("http") && to.scheme() == QLatin1String("https");
    if (!upgrade && from.scheme() != to.scheme())
        return false;
    const int fromPort = effectivePort(from);
    const int expectedPort = upgrade && fromPort == 80 ? 443 : fromPort;
    if (effectivePort(to) != expectedPort)
        return false;
    const QString fromHost = from.host(QUrl::FullyEncoded);
    const QString toHost = to.host(QUrl::FullyEncoded);
    if (fromHost == toHost)
        return upgrade;
    return isWwwForm(fromHost, toHost);
}

void PageNavigation::start(const QUrl &address)
{
    m_advertisement = address;
    m_site = address;
    m_redirected.clear();
    m_origins = 0;
}

NavigationVerdict PageNavigation::judge(const QUrl &target, NavigationCause cause, bool mainFrame)
{
    if (!mainFrame || cause == NavigationCause::NewWindow)
        return JudgeNavigation(m_site, target, cause, mainFrame);
    if (cause == NavigationCause::Redirect && !m_redirected.isEmpty()) {
        const QUrl from = m_redirected;
        m_redirected.clear();
        if (sameOrigin(from, target)) {
            m_redirected = target;
            return NavigationVerdict::Load;
        }
        if (m_origins < kMostOrigins && IsRedirectWithinItsSite(from, target)) {
            ++m_origins;
            m_site = target;
            m_redirected = target;
            return NavigationVerdict::Load;
        }
        return NavigationVerdict::Refuse;
    }
    const NavigationVerdict verdict = JudgeNavigation(m_site, target, cause, true);
    // A navigation to the advertisement's own address is on its way from it, whoever asked.
    m_redirected.clear();
    if (cause != NavigationCause::Redirect && verdict == NavigationVerdict::Load &&
        comparable(target) == comparable(m_advertisement)) {
        m_redirected = target;
        m_origins = 0;
    }
    return verdict;
}

void PressedLink::press(const QUrl &underPointer, Clock::time_point at)
{
    m_link = isWebAddress(underPointer) ? underPointer : QUrl();
    m_until = at + kLasts;
}

void PressedLink::release(const QUrl &underPointer, Clock::time_point at)
{
    // However long the button was held: the click is made as it comes up.
    if (!m_link.isEmpty() && underPointer == m_link)
        m_until = at + kLasts;
}

bool PressedLink::take(const QUrl &target, Clock::time_point at)
{
    if (m_link.isEmpty() || at > m_until || target != m_link)
        return false;
    m_link.clear();
    return true;
}
