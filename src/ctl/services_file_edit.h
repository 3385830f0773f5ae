#pragma once

#include <QByteArray>
#include <QString>

// Changes the tool makes to a user's own files: a word added to one line of a services file,
// the file replaced whole, and a password file written. Each is replaced atomically (a new file
// beside it, then renamed over the name, never through a link there: common/safe_replace.h),
// so that a reader sees the old file or the new one, never half of one; the other lines of a
// services file, its comments and its order stay as they were.

// `content` with ` WORD` added to line `line` (from 1), before the line's comment and the
// blanks that end it. Throws UsageError when the file has no such line.
QByteArray WithWordOnLine(const QByteArray &content, int line, const QString &word);

// Replaces the services file at `path` with `content`. It keeps the file's permissions, less
// any write permission for its group and others (which would make the tool distrust the
// password-file= words in it); a new file is readable and writable by its owner alone. Throws
// UsageError naming the file and why it could not be written.
void ReplaceServicesFile(const QString &path, const QByteArray &content);

// Writes `password` and a line end as the whole of the file at `path`, of mode 0600, in the
// folder above it, which is made of mode 0700 when missing. The caller wipes `password`; the
// copies made here are wiped. Throws UsageError naming the file and why.
void WritePasswordFile(const QString &path, const QByteArray &password);

// Where `password set` keeps a password of its own for the service labelled `label`:
// gorvath-client/passwords/LABEL in the user's configuration folder. Empty when no
// configuration folder is known.
QString OwnPasswordFilePath(const QString &label);

// How a services file line names `path`: "~/..." below the home folder, else the path. Throws
// UsageError when the path holds a blank or a "#", which no line can hold in a word.
QString PasswordFileWord(const QString &path);
