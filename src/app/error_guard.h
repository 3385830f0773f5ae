#pragma once

#include "app/failure_texts.h"
#include "common/bytes.h"
#include "common/failure.h"

#include <exception>
#include <new>
#include <utility>

class Prompts;

// The caption of every error box and of the login refusal box.
inline constexpr char kApplicationTitle[] = "Gorvath Varnholt Client";

// The text an error box shows for a failure description: a "." is appended when the text is
// not empty and its last byte sorts after ".".
Bytes ErrorBoxText(Bytes description);

// The default error handler: shows `description` in the error box.
void ReportFailure(Prompts &prompts, const Bytes &description);

// Runs one event handler. A failure ends it at the failing step (what it did before stays
// done) and is reported once here, at the handler's boundary, so that no exception ever
// unwinds through Qt's event dispatch. Change handlers that a handler's text setting starts
// are called directly, not through signals, so their failure ends the outer handler too.
template <typename Handler> void RunGuarded(Prompts &prompts, Handler &&handler) noexcept
{
    Bytes description;
    try {
        std::forward<Handler>(handler)();
        return;
    } catch (const Failure &failure) {
        description = failure.description();
    } catch (const std::bad_alloc &) {
        description = kOutOfMemoryText;
    } catch (const std::exception &error) {
        description = error.what();
    } catch (...) { // NOLINT(bugprone-empty-catch): reported below, with an empty text
        // A failure that carries no description is reported with an empty text.
    }
    ReportFailure(prompts, description);
}
