#pragma once

// The program's look: the classic flat style the window's fixed layout was drawn for (group
// captions on the frame line, 96-dpi metrics) and the program's icon.
void ApplyProgramLook();
