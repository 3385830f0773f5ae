#include "common/wipe.h"

#include <algorithm>
#include <utility>

#include <string.h>

void WipeBytes(Bytes &bytes) noexcept
{
    // Within the capacity nothing is allocated; the whole buffer is then overwritten.
    bytes.resize(bytes.capacity());
    ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

void AppendWiping(Bytes &buffer, BytesView more)
{
    if (buffer.capacity() - buffer.size() >= more.size()) {
        buffer.append(more);
        return;
    }
    Bytes grown;
    grown.reserve(std::max(buffer.size() + more.size(), 2 * buffer.capacity()));
    grown.append(buffer).append(more);
    WipeBytes(buffer);
    buffer = std::move(grown);
}
