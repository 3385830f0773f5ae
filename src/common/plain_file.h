#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>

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
};

// Reads the file at `path` whole. Only a plain file is opened: opening a pipe with no writer
// would block the program for good, and a device is no text file. No more than about `limit`
// bytes are ever held: a file with more is TooLarge, found before it is read whole. With
// `stopAtNul` the content ends at the file's first NUL byte, and only the bytes before it
// count against the limit.
PlainFile ReadPlainFile(const QString &path, std::size_t limit, bool stopAtNul);
