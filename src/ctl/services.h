#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

inline constexpr std::uint16_t kDefaultServicePort = 1200;
inline constexpr qsizetype kLongestServiceName = 64;

// One service the tool works on, as the command line or a services file gives it.
struct ServiceTarget
{
    QString name;    // its NAME, or empty
    QString address; // a host name or a dotted IPv4 address, as written
    std::uint16_t port = kDefaultServicePort;
    QStringList groups;          // from its services file line's group= word
    QString passwordFile;        // from its password-file= word, "~" expanded; or empty
    QString passwordFileWhere;   // FILE:LINE of that word, shown escaped
    QString passwordFileRefusal; // why that word is not honoured, or empty: see inventory.h
    // From its expect= word: whether it should run (expect=running) or be stopped
    // (expect=stopped); nothing when the line does not say. check and the metrics read it.
    std::optional<bool> expectRunning;

    // ADDRESS:PORT.
    QString endpoint() const;
    // How the output names it: its NAME, else ADDRESS:PORT.
    QString label() const;

    friend bool operator==(const ServiceTarget &, const ServiceTarget &) = default;
};

// A NAME (and a group's name): 1 to 64 of the letters A-Z and a-z, the digits, ".", "_" and
// "-". Nothing a shell, a terminal or a metrics label would read as more than a name.
bool IsServiceName(QStringView text);

// An IPv4 address in its dotted form, four numbers from 0 to 255 without leading zeros: the
// form nobody reads two ways ("010" is octal to some, "127.1" a short form to others).
bool IsDottedIPv4(QStringView text);

// A host name as DNS allows one: labels of 1 to 63 ASCII letters, digits and "-", neither
// starting nor ending with "-", joined by "." (one "." may end it), 253 characters at most, and
// the last label not all digits (that would be an IPv4 address, or a mistyped one).
bool IsHostName(QStringView text);

// "[NAME=]ADDRESS[:PORT]", ADDRESS a host name or a dotted IPv4 address, port 1200 when none
// is given. Throws UsageError, naming `where` and quoting what is wrong escaped, for a NAME, an
// address or a port that is none.
ServiceTarget ParseServiceText(const QString &text, const QString &where);

// "1200" to 1200; throws UsageError naming `where` for anything but 1 to 65535.
std::uint16_t ReadPort(const QString &text, const QString &where);
