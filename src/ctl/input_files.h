#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

#include <sys/types.h>

// The files the tool is given to read: a services file, the rules to apply.

// The whole of the file at `path`, no more than `limit` bytes of it (with `stopAtNul`, up to
// its first NUL), and only from a plain file. Throws UsageError naming the file and why it
// cannot be read, in English.
QByteArray ReadInputFile(const QString &path, std::size_t limit, bool stopAtNul = false);

// A rules file: as ReadInputFile, or a pipe, as a shell's <(...) gives one (/dev/fd/63), read to
// its end and bounded alike. A folder, a device or a socket is refused.
QByteArray ReadRulesFile(const QString &path, std::size_t limit);

// A file read, with who owns it and its mode, as the file read has them.
struct InputFile
{
    QByteArray content;
    uid_t owner = 0;
    mode_t mode = 0;
};

// ReadInputFile, with the file's owner and mode.
InputFile ReadInputFileWithOwner(const QString &path, std::size_t limit);

// The whole of standard input, up to its end and no more than `limit` bytes of it; throws
// UsageError otherwise.
QByteArray ReadStandardInput(std::size_t limit);

// The first line of standard input, a password, as text in the locale's encoding, its line end
// dropped; only that line is read. When standard input is a terminal, `prompt` is shown on
// standard error and what is typed does not show, as at the prompt (terminal.h). Nothing when
// standard input ends before a character. Throws UsageError for a line longer than a password.
std::optional<QString> ReadStandardInputLine(const QString &prompt);
