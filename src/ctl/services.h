#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

inline constexpr std::uint16_t kDefaultServicePort = 1200;

// One service the tool works on, as the command line or a services file gives it.
struct ServiceTarget
{
    QString name;    // its NAME in a services file, or empty
    QString address; // a host name or a dotted IPv4 address, as written
    std::uint16_t port = kDefaultServicePort;

    // ADDRESS:PORT.
    QString endpoint() const;
    // How the output names it: its NAME, else ADDRESS:PORT.
    QString label() const;

    friend bool operator==(const ServiceTarget &, const ServiceTarget &) = default;
};

// "[NAME=]ADDRESS[:PORT]". Throws UsageError, naming `where`, when it is not that.
ServiceTarget ParseServiceText(const QString &text, const QString &where);

// The services of a services file: one a line, "[NAME=]ADDRESS[:PORT]"; blank lines, and
// everything from a "#" to the end of its line, are ignored. The file is UTF-8. Throws
// UsageError naming the file and the line of the first line it cannot read, or of a NAME given
// twice.
std::vector<ServiceTarget> ParseServicesFile(const QByteArray &content, const QString &path);

// The services file read when the command line names none: gorvath-client/services in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString DefaultServicesFilePath();

// The services to work on, in the order given. Each of `serviceArgs` (-s) is a NAME of the
// services files or "[NAME=]ADDRESS[:PORT]"; without any, every service of the files. The files
// are `serviceFiles` (-f), which must exist, or else the default file, if it exists. Throws
// UsageError for a file that cannot be read, a text that is no service, or no service at all.
std::vector<ServiceTarget> SelectServices(const QStringList &serviceArgs,
                                          const QStringList &serviceFiles,
                                          const QString &defaultFile);
