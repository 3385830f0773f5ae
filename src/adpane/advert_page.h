#pragma once

#include <QDeadlineTimer>
#include <QUrl>
#include <QWebEnginePage>

// The advertisement's page in the pane's program, which keeps the page to what the pane is for:
// showing the advertisement.
//
// - Its main frame stays on the advertisement's origin; a link elsewhere opens in the user's web
//   browser, and any other address is refused (navigation_policy.h).
// - The browser opens only right after the user pressed a mouse button or a key in the pane, and
//   only once for each press: a script may follow links, or click them, but it cannot send the
//   user's browser anywhere, let alone again and again.
// - It makes no window, downloads nothing and starts no program of the desktop for an address of
//   a scheme the engine does not know.
// - What the page writes on its console is dropped: it is its author's, and on the user's
//   terminal it could rewrite the title, clear the screen or flood it.
class AdvertPage : public QWebEnginePage
{
public:
    explicit AdvertPage(QObject *parent = nullptr);

    // Loads the advertisement page at `address`, whose origin is from then on the page's own.
    void show(const QUrl &address);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceId) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openInBrowser(const QUrl &address);

    QUrl m_advertisement;
    // Until when the user's last press allows one address to open in the browser.
    QDeadlineTimer m_userActivation;
};
