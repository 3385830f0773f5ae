#include "memory_search.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

#include <string.h>
#include <unistd.h>

int CountInPrivateMemory(qint64 pid, qsizetype length,
                         const std::function<bool(const char *at)> &matchesAt)
{
    const QString proc =
        pid == 0 ? QStringLiteral("/proc/self/") : QStringLiteral("/proc/%1/").arg(pid);
    QFile maps(proc + "maps");
    QFile memory(proc + "mem");
    if (length <= 0 || !maps.open(QIODevice::ReadOnly) || !memory.open(QIODevice::ReadOnly))
        return -1;
    const qint64 overlap = length - 1;
    std::vector<char> chunk(std::size_t(1) << 20);
    int found = 0;
    bool readAny = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[1] != "rw-p")
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 start = range.value(0).toULongLong(nullptr, 16);
        const quint64 end = range.value(1).toULongLong(nullptr, 16);
        // Reservations of hundreds of MiB are address space, not memory the program wrote.
        if (end <= start || end - start > (quint64{256} << 20))
            continue;
        for (quint64 at = start; at < end; at += chunk.size() - overlap) {
            const qint64 wanted = qint64(std::min<quint64>(chunk.size(), end - at));
            const ssize_t got =
                ::pread(memory.handle(), chunk.data(), std::size_t(wanted), off_t(at));
            readAny = readAny || got > 0;
            for (ssize_t i = 0; i + length <= got; ++i) {
                if (matchesAt(chunk.data() + i))
                    ++found;
            }
            if (got < wanted || qint64(end - at) <= qint64(chunk.size()))
                break;
        }
    }
    // What was read may hold the very secret searched for.
    ::explicit_bzero(chunk.data(), chunk.size());
    return readAny ? found : -1;
}
