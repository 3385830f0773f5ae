/*
 * Turns received bytes and peer addresses into text for the log. A received message passes through
 * maskPassword first and printable second. The marker search folds ASCII letters only, so other
 * bytes must match exactly.
 */
#include "wire_log.h"

#include "protocol.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace demo {

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

qsizetype indexOfIgnoringCase(QByteArrayView haystack, QByteArrayView needle)
{
    // A needle longer than the haystack never enters the loop and gives -1.
    for (qsizetype start = 0; start + needle.size() <= haystack.size(); ++start) {
        qsizetype i = 0;
        while (i < needle.size() && asciiLower(haystack[start + i]) == asciiLower(needle[i])) {
            ++i;
        }
        if (i == needle.size()) {
            return start;
        }
    }
    return -1;
}

} // namespace

QByteArray printable(QByteArrayView bytes, qsizetype limit)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    // The limit counts input bytes, not output: 200 bytes that all need \xNN give 800 characters.
    const QByteArrayView shown = bytes.size() > limit ? bytes.first(limit) : bytes;
    QByteArray line;
    line.reserve(shown.size() + 24);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            line.append("\\\\");
        } else if (byte >= 0x20 && byte < 0x7F) {
            line.append(c);
        } else {
            // The unsigned copy keeps both indexes within 0 to 15: byte 0xE9 gives 14 and 9, so
            // "\xE9".
            line.append("\\x").append(hexDigits[byte >> 4]).append(hexDigits[byte & 0x0F]);
        }
    }
    if (shown.size() < bytes.size()) {
        line.append("... (").append(QByteArray::number(bytes.size())).append(" bytes)");
    }
    return line;
}

QByteArray maskPassword(QByteArrayView message)
{
    const qsizetype at = indexOfIgnoringCase(message, wire::passMarker);
    if (at < 0) {
        return message.toByteArray();
    }
    QByteArray masked = message.first(at + wire::passMarker.size()).toByteArray();
    masked.append("******");
    return masked;
}

QByteArray describePeer(const QTcpSocket &socket)
{
    QHostAddress address = socket.peerAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) {
        // A dual-stack listener reports IPv4 clients as "::ffff:a.b.c.d".
        address = QHostAddress(ipv4);
    }
    const QByteArray host = address.toString().toLatin1();
    const QByteArray port = QByteArray::number(socket.peerPort());
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    return isIpv4 ? host + ':' + port : '[' + host + "]:" + port;
}

QByteArray describeReceived(QByteArrayView message)
{
    // Masking comes first so that the "(N bytes)" of a cut line counts the masked message and not
    // the password's length.
    return printable(maskPassword(message));
}

} // namespace demo
