#include "prometheus_tools.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

// GET over HTTP, the event loop turning meanwhile; empty on a failure.
QByteArray Get(const QUrl &url)
{
    QNetworkAccessManager network;
    // A proxy of the environment's is no way to reach loopback.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->error() == QNetworkReply::NoError && reply->isFinished()
                                ? reply->readAll()
                                : QByteArray();
    reply->deleteLater();
    return body;
}

// The port of the exporter toolkit's log line, in the logfmt of every release:
// msg="Listening on" address=127.0.0.1:PORT. 0 before it.
quint16 ListeningPort(const QByteArray &log)
{
    static const QRegularExpression listening(
        QStringLiteral("Listening on\"? +address=127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

} // namespace

PromtoolVerdict PromtoolCheckMetrics(const QByteArray &text)
{
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    PromtoolVerdict verdict;
    if (!promtool.waitForStarted(10000))
        return verdict;
    promtool.write(text);
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000))
        return verdict;
    verdict.said = promtool.readAll();
    verdict.exitCode = promtool.exitStatus() == QProcess::NormalExit ? promtool.exitCode() : -1;
    return verdict;
}

NodeExporter::NodeExporter(const QString &folder)
{
    m_process.setProgram(QStringLiteral("prometheus-node-exporter"));
    // The textfile collector alone: the others read the machine, some slowly or with rights
    // the tests do not have.
    m_process.setArguments({"--collector.disable-defaults", "--collector.textfile",
                            "--collector.textfile.directory=" + folder,
                            "--web.listen-address=127.0.0.1:0"});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { log += m_process.readAll(); });
    m_process.start();
}

NodeExporter::~NodeExporter()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
}

quint16 NodeExporter::port() const
{
    return ListeningPort(log);
}

QByteArray NodeExporter::scrape() const
{
    return Get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port())));
}

PrometheusServer::PrometheusServer(const QString &folder, const QString &target)
{
    const QString configuration = folder + QStringLiteral("/prometheus.yml");
    QFile file(configuration);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("global:\n"
                   "  scrape_interval: 1s\n"
                   "  scrape_timeout: 1s\n"
                   "scrape_configs:\n"
                   "  - job_name: gorvath\n"
                   "    static_configs:\n"
                   "      - targets: ['" +
                   target.toUtf8() + "']\n");
        file.close();
    }
    m_process.setProgram(QStringLiteral("prometheus"));
    m_process.setArguments({"--config.file=" + configuration,
                            "--storage.tsdb.path=" + folder + QStringLiteral("/data"),
                            "--web.listen-address=127.0.0.1:0"});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { log += m_process.readAll(); });
    m_process.start();
}

PrometheusServer::~PrometheusServer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

quint16 PrometheusServer::port() const
{
    return ListeningPort(log);
}

QJsonArray PrometheusServer::query(const QString &expression) const
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port()));
    // Encoded whole: a "+" left as it is would reach the server as a blank.
    url.setQuery(QStringLiteral("query=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(expression)));
    const QJsonObject answer = QJsonDocument::fromJson(Get(url)).object();
    return answer.value("data").toObject().value("result").toArray();
}
