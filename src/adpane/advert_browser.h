#pragma once

#include "adpane/advert_address.h"

#include <QUrl>
#include <QWidget>

class QWebEngineView;

// The advertisement pane's web view. It is built with the window and starts empty; a
// navigation starts the page load and returns at once. The web engine (its browser side and
// its helper processes) is started only when a page is to be shown and the window has been
// drawn once, so that it never holds up the window: a window that is never shown never starts
// it, and the first navigation of the creation step waits for the first paint. Nothing of the
// page's fate (no network, an error page, a helper process that dies) reaches the program:
// the engine shows what it shows, and the next navigation tries again.
class AdvertBrowser : public QWidget
{
public:
    explicit AdvertBrowser(QWidget *parent = nullptr);

    // Starts loading `address`. An empty address navigates nowhere.
    void Navigate(const QUrl &address);

    // The engine's view, or nullptr while the engine is not started.
    QWebEngineView *view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startEngine();

    QWebEngineView *m_view = nullptr;
    QUrl m_pending;
    bool m_drawn = false;
    bool m_startQueued = false;
};

// What the web engine needs before the application object exists: the window thread's
// OpenGL contexts are shared with it. Call it before constructing QApplication.
void PrepareWebEngine();
