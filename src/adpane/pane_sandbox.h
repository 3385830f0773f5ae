#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// What decides, before the web engine starts, whether it will refuse to: who runs the pane's
// process, and the settings from which the engine learns that its sandbox is off.
struct EngineStartSettings
{
    // The process runs as root, by its real or its effective user.
    bool root = false;
    // QTWEBENGINE_DISABLE_SANDBOX, when set (whatever its value).
    std::optional<QByteArray> disableSandbox;
    // QTWEBENGINE_CHROMIUM_FLAGS, when set.
    std::optional<QByteArray> chromiumFlags;
    // The process's arguments, its name first.
    QStringList arguments;
};

// Why the web engine will refuse to start with these settings, a reason that holds for as
// long as the program runs; nothing when it may start.
std::optional<QByteArray> EngineRefusal(const EngineStartSettings &settings);
