#pragma once

class QFont;

// The program's look: the classic flat style the window's fixed layout was drawn for (group
// captions on the frame line, 96-dpi metrics), the window description's font for every
// window, menu and box of the program, and the program's icon. Applied once, before the first
// window is built.
void ApplyProgramLook();

// The window description's font: an 8-point sans serif at 96 dots per inch.
QFont ProgramFont();
