#pragma once

#include "adpane/advert_address.h"

#include <QPointer>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <QtGlobal>

#include <memory>

class PaneChannel;

// The advertisement pane's web view. The web engine runs in a process of its own,
// gorvath-advert-pane (pane_main.cpp), which the client starts, tells where to navigate and,
// on X11, shows inside this widget: the client itself links no web engine, so nothing of the
// engine delays its window, and an engine that cannot start (no helper process, a refused
// sandbox when run as root) ends only the pane's process.
//
// The widget is built with the window and starts empty. A navigation returns at once. The
// first one after the window's first paint starts the pane's process; while that process
// runs, every navigation is one more line to it. A process that cannot start or that dies
// leaves the pane blank, with no message, and the next navigation starts it again. A process
// that reports its engine unavailable for good (run as root with the engine's sandbox on)
// leaves the pane blank for the rest of the run: it is not started again, and the reason is
// written once on the client's standard error.
//
// Only on X11 does the pane's page appear in the window: the pane's process, started on the
// client's X display, reports its native window on its private line (pane_line.h) and the
// client embeds it here: one window for each start of the process, and only one that carries the
// token that the client gave that very start of the process (x11_pane_token.h). Another window
// named on the line is left where it is, and the client says once, on its standard error, that
// the pane stays empty. On other platforms (Wayland, the offscreen platform of the tests) the
// pane's process loads the page all the same but its window stays hidden, and this widget stays
// blank.
//
// The pane's process writes on the client's standard error what it and its engine's processes
// say, less what tells the user nothing, and as text (pane_output.h); the engine's processes
// hold nothing of the client's.
class AdvertBrowser : public QWidget
{
public:
    explicit AdvertBrowser(QWidget *parent = nullptr);
    // Tells the pane's process to end, and ends it if it has not after a short grace.
    ~AdvertBrowser() override;

    // Starts loading `address`. An empty address navigates nowhere.
    void Navigate(const QUrl &address);

    // The pane's process (one object for every start of it), for tests to watch.
    const QProcess *paneProcess() const { return &m_pane; }
    // The embedded window of the pane's process, or nullptr while none is embedded.
    QWidget *embeddedPage() const { return m_page; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startPane();
    void sendPending();
    void readLine(const QByteArray &line);
    void takeWindow(quint64 window);
    bool embed(quint64 window); // true once it is in place
    void giveUp(const QByteArray &reason);
    void say(const QByteArray &why);
    void dropEmbedded();

    QProcess m_pane;
    std::unique_ptr<PaneChannel> m_line; // to the running pane's process
    QByteArray m_token;                  // given to the running pane's process
    bool m_windowTaken = false;          // since the process's start
    bool m_said = false;                 // why the pane stays empty
    QPointer<QWidget> m_page;
    // The address not yet handed to the pane's process: waiting for the first paint or for
    // the process to be started.
    QUrl m_pending;
    bool m_drawn = false;
    bool m_startQueued = false;
    bool m_unavailable = false;
};

// The pane's program: gorvath-advert-pane beside the client's own executable, where it is
// installed. Tests, whose executables live elsewhere, point at the built one, or at one that
// does not exist; an empty path gives back the default.
QString AdvertPaneProgram();
void SetAdvertPaneProgram(const QString &path);
