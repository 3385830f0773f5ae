#pragma once

#include "common/bytes.h"

#include <QString>

// Where a password comes from, in the order the tool tries them. None is an option value: a
// process list shows every program's arguments to everyone on the machine.
inline constexpr char kPasswordVariable[] = "GORVATH_PASSWORD";

// The password of a password file, its first line as the demo service reads its own
// (common/password_file.h): the bytes sent. Throws UsageError when it is no plain file, is
// larger than a password, or can be read by its group or by others (as ssh refuses such a key).
Bytes ReadPasswordFile(const QString &path);

// The password of a service's own password-file=, given at `where` (FILE:LINE) of a services
// file: as ReadPasswordFile, and only from a file that the caller or root owns, so that a line
// cannot name another user's file that the caller may read (root may read them all).
Bytes ReadServicePasswordFile(const QString &path, const QString &where);

// A password given as text (typed, or from the environment) as the bytes sent, in
// Windows-1252. Throws UsageError, naming `source` but not the password, when a character has
// no byte in the code page.
Bytes PasswordBytes(const QString &text, const QString &source);

// GORVATH_PASSWORD as text, taken out of the environment: decoded straight from the
// environment's bytes into the text returned (which the caller wipes, WipeText), the bytes
// there then wiped and the variable unset, so that no other copy stays in memory. Empty when it
// is unset or empty.
QString PasswordFromEnvironment();

// Wipes GORVATH_PASSWORD's bytes in the environment and unsets it: for a run whose passwords
// come from elsewhere, which never reads it.
void DropPasswordVariable();

// Overwrites a text's characters, then empties it: a typed password's copy in Qt's string.
void WipeText(QString &text);
