#include "adpane/advert_browser.h"

#include <QCoreApplication>
#include <QPainter>
#include <QQuickWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineView>

AdvertBrowser::AdvertBrowser(QWidget *parent) : QWidget(parent)
{
    // The web view draws through the GPU compositing path. Adding such a child to a window
    // that is already on screen makes Qt take the native window down and build it again,
    // which the user sees as the window vanishing and coming back. An always hidden Qt Quick
    // widget, which costs nothing until shown, puts the window on that path from its first
    // showing, so the web view can join it later without a rebuild.
    auto *compositingMarker = new QQuickWidget(this);
    compositingMarker->setObjectName(QStringLiteral("CompositingMarker"));
    compositingMarker->setGeometry(0, 0, 1, 1);
    compositingMarker->hide();
}

void AdvertBrowser::Navigate(const QUrl &address)
{
    if (address.isEmpty())
        return;
    if (m_view != nullptr) {
        m_view->load(address);
        return;
    }
    m_pending = address;
    if (m_drawn)
        startEngine();
    else
        update();
}

void AdvertBrowser::paintEvent(QPaintEvent *)
{
    // Until the engine runs, the pane is a blank page, as the engine's own empty view is.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    m_drawn = true;
    // The engine starts after this paint has reached the screen, not before: starting it
    // blocks the window thread for a moment.
    if (m_view == nullptr && !m_pending.isEmpty() && !m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, [this] { startEngine(); });
    }
}

void AdvertBrowser::resizeEvent(QResizeEvent *event)
{
    if (m_view != nullptr)
        m_view->setGeometry(QRect(QPoint(0, 0), event->size()));
}

void AdvertBrowser::startEngine()
{
    if (m_view != nullptr || m_pending.isEmpty())
        return;
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("CppWebBrowser1View"));
    m_view->setGeometry(rect());
    m_view->show();
    m_view->load(m_pending);
    m_pending.clear();
}

void PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
