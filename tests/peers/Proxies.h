#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "PeerUtil.h"

// tinyproxy as an HTTP proxy on a free loopback port; with a user name, Basic authentication is required.
class CTinyproxy {
public:
    // On the given port (a restart on the same port), or a free one when 0.
    bool Start(const QString& user = QString(), const QString& password = QString(), int port = 0);
    void Stop() { m_process.Stop(); }
    int Port() const { return m_port; }
    QString Error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    CPeerProcess m_process;
    int m_port = 0;
    QString m_error;
};

// dante as a SOCKS 4 and SOCKS 5 proxy; with `usernameMethod` SOCKS 5 clients must log on
// with a system account (see EnsureSystemAccount).
class CDanted {
public:
    // On the given port (a restart on the same port), or a free one when 0.
    bool Start(bool usernameMethod = false, int port = 0);
    void Stop() { m_process.Stop(); }
    int Port() const { return m_port; }
    QString Error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    CPeerProcess m_process;
    int m_port = 0;
    QString m_error;
};

// microsocks as a SOCKS 5 proxy with its own user name and password (none when empty).
class CMicrosocks {
public:
    // On the given port (a restart on the same port), or a free one when 0.
    bool Start(const QString& user = QString(), const QString& password = QString(), int port = 0);
    void Stop() { m_process.Stop(); }
    int Port() const { return m_port; }
    QString Error() const { return m_error; }

private:
    CPeerProcess m_process;
    int m_port = 0;
    QString m_error;
};

// nginx as a standard web server on a free loopback port (foreground, its files in a temporary
// folder): every request is answered 200 with a text/xml document; the access log records
// the Host header of each request. HTTPS with the given certificate and key.
class CNginx {
public:
    bool Start(bool https = false, const QString& certFile = QString(), const QString& keyFile = QString());
    void Stop() { m_process.Stop(); }
    int Port() const { return m_port; }
    QString Error() const { return m_error; }
    // The Host header of every request so far, in order ("-" when there was none).
    QStringList HostHeaders() const;
    // Connections accepted so far (by the access log's connection serial numbers).
    int ConnectionCount() const;

private:
    QStringList LogLines() const;
    QTemporaryDir m_dir;
    CPeerProcess m_process;
    int m_port = 0;
    QString m_error;
};

// Creates (as root) a system account with this password for dante's user name method.
// False with *error when not root or when the account cannot be made.
bool EnsureSystemAccount(const QString& user, const QString& password, QString* error);
