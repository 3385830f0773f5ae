#include "prometheus_tools.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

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
    // Its log line, in the logfmt of every release: msg="Listening on" address=127.0.0.1:PORT.
    static const QRegularExpression listening(
        QStringLiteral("Listening on\"? +address=127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

QByteArray NodeExporter::scrape() const
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port())));
    QNetworkReply *reply = network.get(request);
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
