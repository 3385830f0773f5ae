#include "demo_program.h"

#include "test_paths.h"

#include <QRegularExpression>

QStringList DemoFleetArguments(int connections)
{
    // A fleet on this machine is one peer: every address of 127.0.0.0/8 is.
    const QString count = QString::number(connections);
    return {"--max-connections", count, "--max-connections-per-peer", count};
}

DemoProgram::DemoProgram(const QString &password, const QStringList &moreArguments)
{
    start(QStringList{"--password", password} + moreArguments);
}

DemoProgram::DemoProgram(const PasswordFile &passwordFile, const QStringList &moreArguments)
{
    start(QStringList{"--password-file", passwordFile.path} + moreArguments);
}

void DemoProgram::start(const QStringList &arguments)
{
    m_process.setProgram(QString::fromUtf8(kDemoServiceProgram));
    m_process.setArguments(QStringList{"--port", "0", "--advert-port", "0"} + arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { log += m_process.readAllStandardOutput(); });
    m_process.start();
}

DemoProgram::~DemoProgram()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
}

quint16 DemoProgram::port() const
{
    static const QRegularExpression ready(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch match = ready.match(QString::fromLatin1(log));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}
