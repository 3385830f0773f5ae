#include "adpane/advert_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

namespace {

// The engine's question before it leaves a page that asks for one, which it puts to
// javaScriptConfirm() in these words (untranslated: the pane loads no translation).
QString leavePageQuestion()
{
    return QCoreApplication::translate("QWebEnginePage", "Are you sure you want to leave this "
                                                         "page? Changes that you made may not be "
                                                         "saved.");
}

} // namespace

AdvertPage::AdvertPage(QObject *parent) : QWebEnginePage(parent)
{
    // The engine would otherwise hand an address of a scheme it does not know to the desktop,
    // which starts whatever program claims it.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                if (m_navigation.judge(request.requestedUrl(), NavigationCause::NewWindow, true) ==
                    NavigationVerdict::OpenInBrowser)
                    openInBrowser(request.requestedUrl());
            });
    connect(profile(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    // What a page may otherwise ask the user for, and be granted.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings()->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // A request left unanswered would stay pending, the page waiting on it for good.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this,
            [](const QWebEnginePermission &permission) { permission.deny(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
#endif
    connect(this, &QWebEnginePage::linkHovered, this,
            [this](const QString &link) { m_hovered = QUrl(link); });
    // Every press of the user's reaches the application first, whichever widget of the web view
    // it is for; the page's scripts make none.
    QCoreApplication::instance()->installEventFilter(this);
}

void AdvertPage::show(const QUrl &address)
{
    m_navigation.start(address);
    load(address);
}

bool AdvertPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    NavigationCause cause = NavigationCause::Other;
    if (type == NavigationTypeLinkClicked)
        cause = NavigationCause::LinkClicked;
    else if (type == NavigationTypeRedirect)
        cause = NavigationCause::Redirect;
    switch (m_navigation.judge(url, cause, isMainFrame)) {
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

void AdvertPage::javaScriptAlert(const QUrl &, const QString &) {}

bool AdvertPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    // The one question that is not the page's own but the engine's, before the client's reload
    // leaves the page: leave it. Asked in these words by the page itself, the page learns
    // nothing it did not say.
    return message == leavePageQuestion();
}

bool AdvertPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

QStringList AdvertPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

void AdvertPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                          const QString &)
{
}

bool AdvertPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // A key or a touch says nothing of which link it is for (a key follows the link that has
    // the page's focus, which its scripts move at will): neither opens the browser.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_pressed.press(m_hovered, PressedLink::Clock::now());
        break;
    case QEvent::MouseButtonRelease:
        m_pressed.release(m_hovered, PressedLink::Clock::now());
        break;
    case QEvent::Polish:
        // A dialog is polished as it is first shown, before it reaches the screen: this program
        // makes none of its own, so it is a box of the engine's for the page.
        if (auto *box = qobject_cast<QDialog *>(watched); box != nullptr && box->isWindow()) {
            box->setAttribute(Qt::WA_DontShowOnScreen);
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return false;
}

void AdvertPage::openInBrowser(const QUrl &address)
{
    if (m_pressed.take(address, PressedLink::Clock::now()))
        QDesktopServices::openUrl(address);
}
