#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// The files the tool is given to read: a services file, the rules to apply.

// The whole of the file at `path`, no more than `limit` bytes of it, and only from a plain
// file. Throws UsageError naming the file and why it cannot be read.
QByteArray ReadInputFile(const QString &path, std::size_t limit);

// The whole of standard input, up to its end and no more than `limit` bytes of it; throws
// UsageError otherwise.
QByteArray ReadStandardInput(std::size_t limit);
