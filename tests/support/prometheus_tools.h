#pragma once

#include <QByteArray>
#include <QJsonArray>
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

// Debian's Prometheus server, scraping one target (ADDRESS:PORT, path /metrics) as the job
// "gorvath" every second, its storage in `folder`, its own web port on loopback picked by the
// system.
class PrometheusServer
{
public:
    PrometheusServer(const QString &folder, const QString &target);
    // Stops it with SIGTERM.
    ~PrometheusServer();
    PrometheusServer(const PrometheusServer &) = delete;
    PrometheusServer &operator=(const PrometheusServer &) = delete;

    // The port it listens on, once it has said so; 0 before.
    quint16 port() const;
    // An instant query's "result": one object a series, with its "metric" (the labels) and
    // its "value" ([time, "value"]); empty on a failure or while nothing matches.
    QJsonArray query(const QString &expression) const;

    QByteArray log;

private:
    QProcess m_process;
};
