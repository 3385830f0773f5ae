#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace demo {

// Compares a received password with the expected one without stopping at the first difference,
// so that the reply time does not tell a guesser how many leading bytes were right.
[[nodiscard]] bool constantTimeEquals(QByteArrayView received, QByteArrayView expected);

// The client sends its password in Windows-1252, so a password given as text on the command line
// must be turned into those bytes. Nothing when a character has no Windows-1252 form.
[[nodiscard]] std::optional<QByteArray> toWindows1252(const QString &text);

} // namespace demo
