#include "adpane/advert_page.h"

#include "adpane/navigation_policy.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// How long a press of the user's lets a link it followed open in the browser: as long as a
// browser's own transient activation lasts, long enough for a busy machine to get from the
// press to the navigation.
constexpr int kUserActivationMs = 5000;

} // namespace

AdvertPage::AdvertPage(QObject *parent) : QWebEnginePage(parent)
{
    // The engine would otherwise hand an address of a scheme it does not know to the desktop,
    // which starts whatever program claims it.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                if (JudgeNavigation(m_advertisement, request.requestedUrl(),
                                    NavigationCause::NewWindow,
                                    true) == NavigationVerdict::OpenInBrowser)
                    openInBrowser(request.requestedUrl());
            });
    connect(profile(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });
    // Every press of the user's reaches the application first, whichever widget of the web view
    // it is for; the page's scripts make none.
    QCoreApplication::instance()->installEventFilter(this);
}

void AdvertPage::show(const QUrl &address)
{
    m_advertisement = address;
    load(address);
}

bool AdvertPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const NavigationCause cause =
        type == NavigationTypeLinkClicked ? NavigationCause::LinkClicked : NavigationCause::Other;
    switch (JudgeNavigation(m_advertisement, url, cause, isMainFrame)) {
    case NavigationVerdict::Load:
        return true;
    case NavigationVerdict::OpenInBrowser:
        openInBrowser(url);
        return false;
    case NavigationVerdict::Refuse:
        return false;
    }
    return false;
}

QWebEnginePage *AdvertPage::createWindow(WebWindowType)
{
    return nullptr;
}

void AdvertPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                          const QString &)
{
}

bool AdvertPage::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        m_userActivation.setRemainingTime(kUserActivationMs);
        break;
    default:
        break;
    }
    return false;
}

void AdvertPage::openInBrowser(const QUrl &address)
{
    if (m_userActivation.hasExpired())
        return;
    m_userActivation = QDeadlineTimer();
    QDesktopServices::openUrl(address);
}
