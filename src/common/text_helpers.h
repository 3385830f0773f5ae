#pragma once

#include "common/bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

// Cuts `text`, which counts up to its first NUL byte, at every occurrence of `delimiter`
// (exact, case-sensitive), left to right. keepEmpty false drops every empty piece, wherever it
// falls; keepEmpty true keeps them all, so an empty text gives one empty piece.
std::vector<Bytes> SplitFields(BytesView text, BytesView delimiter, bool keepEmpty);

// True when `marker` occurs anywhere in `message`, ASCII letters compared without case and every
// other byte exactly (see common/ascii.h).
bool ContainsMarker(BytesView message, BytesView marker);

// Reads a 32-bit signed whole number: leading blanks, then an optional sign and decimal digits,
// or, unsigned, a hexadecimal number after "$", "x", "X", "0x" or "0X". Nothing may follow.
// Hexadecimal takes up to 32 bits, read as two's complement. No value: the text is no number.
[[nodiscard]] std::optional<std::int32_t> ReadWholeNumber(BytesView text);

// ReadWholeNumber, with a refusal turned into the Failure that ends the running handler, whose
// text is NotAWholeNumberText (failure_texts.h).
std::int32_t ReadWholeNumberOrFail(BytesView text);
