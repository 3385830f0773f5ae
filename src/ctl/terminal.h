#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// Shows `prompt` on standard error and reads one line from standard input, a terminal, with
// its echo off. Nothing at the end of the input; UsageError for a line longer than a password.
std::optional<QString> ReadHiddenLine(const QString &prompt);

// Ctrl+C (SIGINT) and SIGTERM. Until the connections start, the tool ends at once, with
// 128 + the signal's number (130 for Ctrl+C) and the terminal's echo back on. Once
// RouteInterrupts has named a handler, the signal reaches it from the event loop instead, so
// that it can drop the connections itself, and no message goes out cut short to look whole.
void InstallInterruptHandlers();
void RouteInterrupts(QObject *context, std::function<void(int signal)> handler);
