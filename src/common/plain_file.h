#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>
#include <functional>

#include <sys/types.h>

// Reading a small file of the user's whole, as the language files and the preferences file are
// read.

enum class PlainFileState
{
    Read,
    Missing,
    Folder,
    NotPlainFile, // a pipe, a device, a socket
    AccessDenied,
    Unreadable,
    TooLarge,
};

struct PlainFile
{
    PlainFileState state = PlainFileState::Read;
    Bytes content;      // once Read: the file's bytes
    QString systemText; // once Unreadable: the system's own words for why
    uid_t owner = 0;    // once Read: who owns the file read, and its mode, as it was opened
    mode_t mode = 0;
};

// Reads the file at `path` whole. Only a plain file is opened: opening a pipe with no writer
// would block the program for good, and a device is no text file. Whatever takes the file's
// place between the look at its name and its opening is refused the same way, never waited
// for. No more than about `limit` bytes are ever held: a file with more is TooLarge, found
// before it is read whole. With `stopAtNul` the content ends at the file's first NUL byte, and
// only the bytes before it count against the limit.
PlainFile ReadPlainFile(const QString &path, std::size_t limit, bool stopAtNul);

// For tests: `hook` runs between the look at the path's name and its opening, where another
// process could put something else in the file's place. Nothing runs there otherwise.
void SetPlainFileSwapPoint(std::function<void(const QString &path)> hook);
