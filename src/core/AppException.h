#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

// The application's exception: carries a finished message text for the user.
class CAppException : public std::exception {
public:
    explicit CAppException(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString& Text() const { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
