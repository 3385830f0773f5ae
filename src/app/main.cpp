#include "app/about_box.h"
#include "app/error_guard.h"
#include "app/prompts.h"
#include "app/program_look.h"
#include "app/tform1.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gorvath-client"));
    ApplyProgramLook();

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
