#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

// A command line, a file or a password that the tool cannot work with. It is found before any
// connection is made, and ends the tool with exit status 2 and its text on standard error.
class UsageError : public std::exception
{
public:
    explicit UsageError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
