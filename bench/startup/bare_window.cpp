// Floor for the start-up benchmark: a bare Qt window of the client's size and title, with a
// menu bar of three menus and a status bar, and nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Gorvath Varnholt client version"));
    for (const char *menu : {"File", "Options", "Help"})
        window.menuBar()->addMenu(QString::fromLatin1(menu))->addAction(QStringLiteral("Item"));
    auto *client = new QWidget(&window);
    client->setFixedSize(648, 621 - 19);
    window.setCentralWidget(client);
    window.statusBar()->setFixedHeight(19);
    window.move(315, 98);
    window.show();
    return QApplication::exec();
}
