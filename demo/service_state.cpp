/*
 * Builds the starting state, writes a state as the configuration message and reads the shorter
 * save payload back. Parsing fills a separate SavePayload and touches no ServiceState. Only
 * applyTo copies the values over, so a refused payload leaves the state as it was.
 */
#include "service_state.h"

#include "protocol.h"
#include "wire_log.h"

namespace demo {

ServiceState ServiceState::initial()
{
    ServiceState state;
    constexpr std::array<std::size_t, 6> ticked{0, 3, 10, 16, 20, 41};
    for (const std::size_t field : ticked) {
        state.flags.at(field) = true;
    }
    state.freeText = "Bienvenue";
    state.running = false;
    return state;
}

QByteArray ServiceState::configMessage() const
{
    QByteArray message;
    // Each flag takes a digit and a separator; the last 2 are the separator after the free text
    // and the running digit.
    message.reserve(wire::configMarker.size() + 2 * qsizetype(flagCount) + freeText.size() + 2);
    message.append(wire::configMarker);
    for (const bool flag : flags) {
        message.append(flag ? '1' : '0').append(wire::fieldSeparator);
    }
    message.append(freeText).append(wire::fieldSeparator).append(running ? '1' : '0');
    return message;
}

void SavePayload::applyTo(ServiceState &state) const
{
    // The bound here is SavePayload's 17, so flags 17 to 56 and `running` keep their values.
    for (std::size_t i = 0; i < flagCount; ++i) {
        state.flags.at(i) = flags.at(i);
    }
    state.freeText = freeText;
}

std::optional<SavePayload> parseSavePayload(QByteArrayView payload, QByteArray &why)
{
    SavePayload result;
    qsizetype pos = 0;
    for (std::size_t i = 0; i < SavePayload::flagCount; ++i) {
        const qsizetype end = payload.indexOf(wire::fieldSeparator, pos);
        if (end < 0) {
            why = "only " + QByteArray::number(qulonglong(i)) + " of " +
                  QByteArray::number(qulonglong(SavePayload::flagCount)) +
                  " flags before the free text";
            return std::nullopt;
        }
        const QByteArrayView flag = payload.sliced(pos, end - pos);
        if (flag == "1") {
            result.flags.at(i) = true;
        } else if (flag == "0") {
            result.flags.at(i) = false;
        } else {
            why = "flag " + QByteArray::number(qulonglong(i)) + " is \"" + printable(flag, 40) +
                  "\", not 0 or 1";
            return std::nullopt;
        }
        pos = end + 1;
    }
    // When the 17th separator is the last byte, `pos` equals the payload's size and the free text
    // is empty, which is valid.
    result.freeText = payload.sliced(pos).toByteArray();
    return result;
}

} // namespace demo
