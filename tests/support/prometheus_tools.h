#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// Debian's Prometheus tools, as the tests of the tool's metrics use them.

// `promtool check metrics` on `text`: its exit status (0: the format is right and its lint
// found nothing; -1 when it did not run) and what it said.
struct PromtoolVerdict
{
    int exitCode = -1;
    QByteArray said;
};
PromtoolVerdict PromtoolCheckMetrics(const QByteArray &text);

// prometheus-node-exporter with only its textfile collector, serving the *.prom files of
// `folder` on a loopback port that the system picks.
class NodeExporter
{
public:
    explicit NodeExporter(const QString &folder);
    // Stops it with SIGTERM.
    ~NodeExporter();
    NodeExporter(const NodeExporter &) = delete;
    NodeExporter &operator=(const NodeExporter &) = delete;

    // The port it listens on, once it has said so; 0 before.
    quint16 port() const;
    // GET /metrics over HTTP, the event loop turning meanwhile; empty on a failure.
    QByteArray scrape() const;

    QByteArray log;

private:
    QProcess m_process;
};
