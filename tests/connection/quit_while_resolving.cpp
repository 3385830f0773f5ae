// The client as its start-up routine runs it, quitting while name lookups hang: it clicks
// Button1 on names whose lookups never come back, then closes the main window and ends the way
// the program does. The test that starts it looks at how long the end takes and at the exit
// code.
//
//   quit_while_resolving hang NAME...   lookups of names beginning with "hang" block for good
//   quit_while_resolving real NAME...   the system's resolver, for a machine whose name server
//                                       never answers
#include "app/about_box.h"
#include "app/tform1.h"
#include "test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return 2;

    RecordingPrompts prompts;
    auto form = std::make_unique<TForm1>(prompts);
    auto about = std::make_unique<TAboutBox>();
    HangingResolver hanging;
    if (arguments[0] == QLatin1String("hang"))
        form->ClientSocket1.setResolver(hanging.resolver());

    form->show();
    QTimer::singleShot(0, form.get(), [&] {
        for (const QString &name : arguments.mid(1)) {
            form->Edit1->setText(name);
            form->Edit2->setText(QStringLiteral("1200"));
            form->Button1->click();
        }
        std::puts("closing");
        std::fflush(stdout);
        form->close();
    });
    QApplication::exec();
    about.reset();
    form.reset();
    return 0;
}
