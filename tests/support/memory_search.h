#pragma once

#include <QtGlobal>

#include <functional>

// How many places of a process's private writable memory (its heap, its stacks, the data of its
// libraries) `matchesAt` accepts, each `length` bytes long: of process `pid`, or of this test's
// own process with 0. The memory is read through /proc/PID/mem, which gives an error rather than
// a crash for a page that went away meanwhile. -1 when nothing of it could be read (a program
// that makes itself undumpable is out of reach of all but root). The search keeps no copy of what
// it looks for: `matchesAt` compares as it likes.
int CountInPrivateMemory(qint64 pid, qsizetype length,
                         const std::function<bool(const char *at)> &matchesAt);
