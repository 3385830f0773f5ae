// The recognition of a received text: which reactions it asks for, against a plain
// lower-casing search, and what a read that cuts or joins replies can do to it.
#include "connection/protocol.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>

namespace {

Bytes lowered(BytesView text)
{
    Bytes out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    });
    return out;
}

Bytes raised(BytesView text)
{
    Bytes out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
    });
    return out;
}

Reactions reference(BytesView text)
{
    const Bytes low = lowered(text);
    auto holds = [&](const char *marker) { return low.find(marker) != Bytes::npos; };
    Reactions r;
    r.loginRefused = holds("#cmd:") && holds("login error");
    r.loginAccepted = holds("#cmd:") && holds("login ok");
    r.configuration = holds("#config:");
    return r;
}

// A reaction asked for by a part of a text is asked for by the whole text too.
void checkContained(const Reactions &part, const Reactions &whole)
{
    FUZZ_CHECK(!part.loginRefused || whole.loginRefused);
    FUZZ_CHECK(!part.loginAccepted || whole.loginAccepted);
    FUZZ_CHECK(!part.configuration || whole.configuration);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const BytesView text(reinterpret_cast<const char *>(data), size);
    const Reactions reactions = RecogniseReply(text);
    FUZZ_CHECK(reactions == reference(text));
    FUZZ_CHECK(RecogniseReply(lowered(text)) == reactions);
    FUZZ_CHECK(RecogniseReply(raised(text)) == reactions);

    // The same bytes cut in two by the reads: each piece asks for no more than the whole.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    checkContained(RecogniseReply(text.substr(0, cut)), reactions);
    checkContained(RecogniseReply(text.substr(cut)), reactions);
    return 0;
}
