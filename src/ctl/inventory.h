#pragma once

#include "ctl/services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

// The services files, and the services that -s and -g pick from them.
//
// A services file holds one service a line, in UTF-8:
//   [NAME=]ADDRESS[:PORT] [group=G[,G...]] [password-file=PATH] [expect=running|stopped]
// Blank lines, and everything from a "#" to the end of its line, are ignored; blanks may stand
// around the "=" after a NAME. A group's name is written as a NAME is.

struct Inventory
{
    std::vector<ServiceTarget> services; // every service of every file, in the files' order
    QStringList files;                   // the files read, in order
    QString defaultFile;                 // the file read when no -f is given, read or not

    // "fleet, other" or "/home/me/.config/gorvath-client/services", or, when no file was
    // read, "no services file (there is no ...)": the files searched, for a message.
    QString searched() const;
    // Where a name was looked for, to follow "no service of that NAME": "in fleet, other", or,
    // when no file was read, "(there is no services file: ...)".
    QString searchedIn() const;
};

// A service of a services file, with the number of the line (from 1) that gives it.
struct ListedService
{
    ServiceTarget target;
    int line = 0;
};

// The services of one file. A PATH may begin with "~/", the user's home; one that is not
// absolute is taken from the file's folder. Throws UsageError naming the file and the line, its
// text shown escaped, for a line it cannot read, a NAME given twice, or text that is not UTF-8,
// and, before anything else, for a line longer than 4096 bytes.
std::vector<ServiceTarget> ParseServicesFile(const QByteArray &content, const QString &path);
// The same, each with its line.
std::vector<ListedService> ParseServicesFileLines(const QByteArray &content, const QString &path);

// A line's form, as above, for a message or a file's first comment.
QString ServicesLineForm();

// The most bytes a services file may hold.
std::size_t ServicesFileLimit();

// The files `serviceFiles` (-f), which must exist, or else `defaultFile`, when it exists.
// Throws UsageError for a file that cannot be read, and for a NAME in two of them. A line's
// password-file= names a file of the caller's to send: it is honoured only in a file that the
// caller or root owns and that neither its group nor others may write (as ssh asks of its own
// files); in any other, each service with the word has its passwordFileRefusal, which
// PasswordsFor throws when it would read that password, so that nothing is sent.
Inventory ReadInventory(const QStringList &serviceFiles, const QString &defaultFile);
// Throws UsageError, naming the line, when `target` names a password file that its services
// file may not name: before such a file is read, or written.
void RequireHonouredPasswordFile(const ServiceTarget &target);

// The services file read when the command line names none: gorvath-client/services in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString DefaultServicesFilePath();

// One -s or -g of the command line, in the order given.
struct SelectionWord
{
    enum class Kind
    {
        Service, // -s: a NAME, a pattern over NAMEs, NAME=ADDRESS[:PORT], ADDRESS:PORT, an IPv4
        Group,   // -g
    };
    Kind kind = Kind::Service;
    QString text;

    friend bool operator==(const SelectionWord &, const SelectionWord &) = default;
};

// The services the words select, in the order given; a pattern's or a group's matches in the
// services files' order; a service selected twice is kept once, where it came first. Without a
// word, every service of the inventory. An address (ADDRESS:PORT, or an IPv4 address with the
// default port) that a line of the services file gives is that line's service, with its NAME
// and words; two lines with that address make it a usage error. Throws UsageError, with nothing
// selected, for a word that names nothing: a bare word that is no NAME, no pattern, has no
// port and is no IPv4 address (the message names the files searched), a pattern or a group
// that matches nothing, NAME=ADDRESS for a NAME the files give another address; and when there
// is no service at all.
std::vector<ServiceTarget> SelectServices(const Inventory &inventory,
                                          const std::vector<SelectionWord> &words);

// The service that the output named `label` (its NAME, or ADDRESS:PORT): a NAME of the
// inventory, the line of it with that ADDRESS:PORT, or else that address as given.
// Nothing when `label` is none of these.
std::optional<ServiceTarget> FindServiceByLabel(const Inventory &inventory, const QString &label);

// What makes two selected services the same one: the NAME, else the address (in small
// letters) and port.
QString ServiceIdentity(const ServiceTarget &target);
