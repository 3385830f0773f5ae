/*
 * Builds the icon from XPM data compiled into the program.
 */
#include "app/program_icon.h"

#include "gorvath_icon.xpm"

QPixmap ProgramIconPixmap()
{
    return QPixmap(gorvath_icon_xpm);
}
