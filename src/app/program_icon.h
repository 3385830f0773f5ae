#pragma once

#include <QPixmap>

// The program's own icon, 32 by 32 pixels in a handful of colours.
QPixmap ProgramIconPixmap();
