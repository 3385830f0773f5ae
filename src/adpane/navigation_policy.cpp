#include "adpane/navigation_policy.h"

#include <QString>

namespace {

bool isWebAddress(const QUrl &address)
{
    const QString scheme = address.scheme();
    return address.isValid() && !address.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int effectivePort(const QUrl &address)
{
    return address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
}

// QUrl keeps schemes and host names in lower case.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return isWebAddress(a) && isWebAddress(b) && a.scheme() == b.scheme() &&
           a.host(QUrl::FullyEncoded) == b.host(QUrl::FullyEncoded) &&
           effectivePort(a) == effectivePort(b);
}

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
