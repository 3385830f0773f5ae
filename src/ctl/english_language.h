#pragma once

#include "common/bytes.h"

// The shipped English language file (lang/EN.TXT), as the build found it: where the tool's
// readable forms take their English captions from, with no file to read at run time.
BytesView EnglishLanguageText();
