#pragma once

#include "common/bytes.h"
#include "common/wipe.h"

#include <memory>

// A password, held once however many services log in with it, and wiped from memory when the
// last session that needs it lets go of it: once it has sent its login, or has ended without.
class Secret
{
public:
    // Copies the bytes and wipes `bytes`: a string moved from may keep its characters.
    explicit Secret(Bytes &&bytes) : m_bytes(bytes) { WipeBytes(bytes); }
    ~Secret() { WipeBytes(m_bytes); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    BytesView bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

using SharedSecret = std::shared_ptr<const Secret>;
