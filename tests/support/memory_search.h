#pragma once

#include <QtGlobal>

#include <functional>

// A sanitizer's runtime reads the environment once, from /proc/self/environ, into a buffer of
// its own that it keeps for the life of the process: in such a build a secret handed over in the
// environment stays there, out of the program's reach, one copy more than the program holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRuntimeCopiesOfTheEnvironment = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kRuntimeCopiesOfTheEnvironment = 1;
#else
constexpr int kRuntimeCopiesOfTheEnvironment = 0;
#endif
#else
constexpr int kRuntimeCopiesOfTheEnvironment = 0;
#endif

// How many places of a process's private writable memory (its heap, its stacks, the data of its
// libraries) `matchesAt` accepts, each `length` bytes long: of process `pid`, or of this test's
// own process with 0. The memory is read through /proc/PID/mem, which gives an error rather than
// a crash for a page that went away meanwhile. -1 when nothing of it could be read (a program
// that makes itself undumpable is out of reach of all but root). The search keeps no copy of what
// it looks for: `matchesAt` compares as it likes.
int CountInPrivateMemory(qint64 pid, qsizetype length,
                         const std::function<bool(const char *at)> &matchesAt);
