#include "app/program_look.h"

#include "app/program_icon.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

void ApplyProgramLook()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QApplication::setWindowIcon(QIcon(ProgramIconPixmap()));
}
