#pragma once

#include "common/bytes.h"

// Texts that hold a secret (the login message with its password) are wiped from memory once
// they have done their work, so that no copy of the secret lingers in memory that a crash dump
// or a later bug could reveal.

// Overwrites every byte that `bytes` holds, its spare capacity included, then empties it. The
// overwriting is not optimised away.
void WipeBytes(Bytes &bytes) noexcept;

// Appends `more` to `buffer`. When the buffer must grow, what it held is wiped from the memory
// it leaves, rather than left behind in a freed block.
void AppendWiping(Bytes &buffer, BytesView more);
