#include "app/program_look.h"

#include "app/program_icon.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStyleFactory>

QFont ProgramFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void ApplyProgramLook()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    // Set for the application, not for the main window: menus, the About box and the message
    // boxes are windows of their own and take no font from the main window.
    QApplication::setFont(ProgramFont());
    QApplication::setWindowIcon(QIcon(ProgramIconPixmap()));
}
