#pragma once

#include "adpane/navigation_policy.h"

#include <QUrl>
#include <QWebEnginePage>

// The advertisement's page in the pane's program, which keeps the page to what the pane is for:
// showing the advertisement.
//
// - Its main frame stays on the advertisement's origin; a link elsewhere opens in the user's web
//   browser, and any other address is refused; it follows the redirects that web servers make of
//   their own address (navigation_policy.h).
// - The browser opens only for the link that the user pressed with the mouse, as that press's
//   click follows it, within a second, and once (PressedLink): a script may follow links, click
//   them or open windows, but it cannot send the user's browser anywhere else, nor later, let
//   alone again and again. Which link the pointer is on, the engine says as it moves.
// - It makes no window, downloads nothing and starts no program of the desktop for an address of
//   a scheme the engine does not know.
// - It opens no box, and is granted nothing that the user would be asked for: its alerts,
//   confirmations and prompts are answered at once, as a dismissed box answers them (a prompt
//   for a password that comes back each time would be a phishing box that never goes away); it
//   is left without a question when the client reloads it; it chooses no file; every permission
//   it asks for (notifications, location, camera, microphone, screen, clipboard, pointer lock)
//   is refused; it gets no full screen; printing prints nothing. Any box the engine opens on
//   the page's behalf by itself (the colour chooser of a colour field) is dismissed before it
//   shows.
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
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message,
                          const QString &defaultValue, QString *result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceId) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openInBrowser(const QUrl &address);

    PageNavigation m_navigation;
    // The link under the pointer, as the engine last said; empty when none.
    QUrl m_hovered;
    // What the user's last press allows to open in the browser.
    PressedLink m_pressed;
};
