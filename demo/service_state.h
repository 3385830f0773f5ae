#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <optional>

namespace demo {

// What the client edits: 57 rule flags, one line of free text and whether the service runs.
// The bytes of the free text are kept exactly as the client sent them (Windows-1252).
struct ServiceState
{
    static constexpr std::size_t flagCount = 57;

    std::array<bool, flagCount> flags{};
    QByteArray freeText;
    bool running = false;

    // A few ticks, so that a freshly connected client shows something other than empty boxes.
    static ServiceState initial();

    // "#CONFIG:" followed by the 59 fields, each but the last followed by "#". An empty free text
    // stays an empty field ("...#0##1"): the client reads that form.
    [[nodiscard]] QByteArray configMessage() const;

    friend bool operator==(const ServiceState &, const ServiceState &) = default;
};

// The part of the state that the client sends back: only the first 17 flags and the free text.
struct SavePayload
{
    static constexpr std::size_t flagCount = 17;

    std::array<bool, flagCount> flags{};
    QByteArray freeText;

    void applyTo(ServiceState &state) const;
};

// Reads what follows "#CONFIGSAV:": 17 flags, each "0" or "1" followed by "#", then the free text
// up to the end. The free text is everything after the 17th "#", a "#" inside it included,
// because the client does not escape it. On failure returns nothing and says why in `why`.
[[nodiscard]] std::optional<SavePayload> parseSavePayload(QByteArrayView payload, QByteArray &why);

} // namespace demo
