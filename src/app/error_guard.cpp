#include "app/error_guard.h"

#include "app/prompts.h"
#include "common/cp1252.h"

Bytes ErrorBoxText(Bytes description)
{
    if (!description.empty() && static_cast<unsigned char>(description.back()) > '.')
        description.push_back('.');
    return description;
}

void ReportFailure(Prompts &prompts, const Bytes &description)
{
    try {
        prompts.showError(QString::fromLatin1(kApplicationTitle),
                          toQString(ErrorBoxText(description)));
    } catch (...) { // NOLINT(bugprone-empty-catch): the last guard before the event loop
        // Nothing sensible is left to do when the error box itself fails; the event loop must
        // go on all the same.
    }
}
