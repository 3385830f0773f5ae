#include "app/about_box.h"
#include "app/error_guard.h"
#include "app/program_look.h"
#include "app/prompts.h"
#include "app/start_folder.h"
#include "app/tform1.h"
#include "app/window_platform.h"
#include "common/undumpable.h"

#include <QApplication>
#include <QDir>

#include <memory>
#include <span>

int main(int argc, char *argv[])
{
    // The password passes through this process's memory.
    MakeProcessUndumpable();

    // An X display named on the command line is where Qt puts the window. The pane's program
    // inherits the environment, and its window can be embedded only on the client's display.
    const std::span<const char *const> arguments(argv, std::size_t(argc));
    if (const auto display = DisplayArgument(arguments))
        qputenv("DISPLAY", QByteArray(display->data(), qsizetype(display->size())));
    // Where the window goes, the one choice the client makes from its environment: in a
    // Wayland session with XWayland beside it, X11, the only platform on which the
    // advertisement pane can be embedded (adpane/advert_browser.h).
    if (const auto platform = ChooseWindowPlatform(CurrentDesktopSession(), arguments))
        qputenv("QT_QPA_PLATFORM", QByteArray(platform->data(), qsizetype(platform->size())));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gorvath-client"));
    ApplyProgramLook();
    // Typed in a terminal, the client reads its languages where the desktop entry starts it,
    // unless the terminal's folder has a lang/ of its own.
    if (const auto folder = FolderToRunIn(
            QDir::currentPath(), InstalledDataFolder(QCoreApplication::applicationDirPath())))
        QDir::setCurrent(*folder);

    WidgetPrompts prompts;
    std::unique_ptr<TForm1> mainWindow;
    std::unique_ptr<TAboutBox> aboutBox;
    bool created = false;
    RunGuarded(prompts, [&] {
        mainWindow = std::make_unique<TForm1>(prompts);
        aboutBox = std::make_unique<TAboutBox>();
        created = true;
    });
    if (created) {
        mainWindow->show();
        QApplication::exec();
    }
    // Destroying the main window drops an open connection without a word to the service.
    aboutBox.reset();
    mainWindow.reset();
    return 0;
}
