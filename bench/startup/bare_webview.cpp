// Floors for the start-up benchmark. With a page address as its argument: the bare window with
// a bare web view in the pane's place, created with the window and loading the page at once.
// Without one: the bare window with only what any program that embeds the web engine must do
// before its application object exists (the engine linked in, OpenGL contexts shared), and no
// web view; the least time to the window of any such program.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Gorvath Varnholt client version"));
    for (const char *menu : {"File", "Options", "Help"})
        window.menuBar()->addMenu(QString::fromLatin1(menu))->addAction(QStringLiteral("Item"));
    auto *client = new QWidget(&window);
    client->setFixedSize(648, 621 - 19);
    window.setCentralWidget(client);
    window.statusBar()->setFixedHeight(19);
    if (argc > 1) {
        auto *view = new QWebEngineView(client);
        view->setGeometry(8, 408 + 16, 633, 169);
        view->load(QUrl(QString::fromLocal8Bit(argv[1])));
    }
    window.move(315, 98);
    window.show();
    return QApplication::exec();
}
