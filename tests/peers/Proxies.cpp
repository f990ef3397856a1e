/*
 * Runs real proxy servers and a web server on loopback for tests: tinyproxy, dante, microsocks and
 * nginx. Each Start settles the port, turns its arguments into a configuration file or command
 * line, and lets CPeerProcess run the program until that port accepts connections. Configuration,
 * pid and log files lie in a temporary folder of the object. For nginx the access log is also the
 * result: tests learn from it which hosts were asked for and how many connections were used.
 */
#include "Proxies.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {
// Compares byte counts, not characters: "é" is one QChar but two bytes in UTF-8. The file is
// closed on return, so the program started next reads it complete.
bool WriteFile(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) == text.toUtf8().size();
}
} // namespace

// Port 0 means any free port; another value is used as given. Without a user name there is no
// BasicAuth line, so the proxy asks for no login and the password is ignored.
bool CTinyproxy::Start(const QString& user, const QString& password, int port) {
    m_port = port ? port : FreeLoopbackPort();
    QString conf =
        QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nLogLevel Error\nMaxClients 20\n").arg(m_port);
    // Only root can switch to another account, so the account lines are left out for an ordinary
    // user.
    if (geteuid() == 0)
        conf += QStringLiteral("User nobody\nGroup nogroup\n");
    if (!user.isEmpty())
        conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    const QString path = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    if (!m_dir.isValid() || !WriteFile(path, conf)) {
        m_error = QStringLiteral("cannot write the tinyproxy configuration");
        return false;
    }
    if (!m_process.Start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), path}, m_port)) {
        m_error = m_process.Error();
        return false;
    }
    return true;
}

// With usernameMethod, dante checks logins against system accounts, so EnsureSystemAccount has to
// set up the account used by the test. The choice affects socksmethod alone; clientmethod stays
// "none", as it applies to the bare TCP connection before any SOCKS request.
bool CDanted::Start(bool usernameMethod, int port) {
    m_port = port ? port : FreeLoopbackPort();
    const QString conf = QStringLiteral("logoutput: stderr\n"
                                        "internal: 127.0.0.1 port = %1\n"
                                        "external: 127.0.0.1\n"
                                        "clientmethod: none\n"
                                        "socksmethod: %2\n"
                                        "user.privileged: root\n"
                                        "user.unprivileged: nobody\n"
                                        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                        "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 protocol: tcp udp }\n")
                             .arg(m_port)
                             .arg(usernameMethod ? QStringLiteral("username") : QStringLiteral("none"));
    const QString path = m_dir.filePath(QStringLiteral("danted.conf"));
    if (!m_dir.isValid() || !WriteFile(path, conf)) {
        m_error = QStringLiteral("cannot write the dante configuration");
        return false;
    }
    if (!m_process.Start(
            QStringLiteral("danted"),
            {QStringLiteral("-f"), path, QStringLiteral("-p"), m_dir.filePath(QStringLiteral("danted.pid"))}, m_port)) {
        m_error = m_process.Error();
        return false;
    }
    return true;
}

// microsocks takes all its settings as arguments, so no file is written. Its -u and -P belong
// together and are added only for a non-empty user name.
bool CMicrosocks::Start(const QString& user, const QString& password, int port) {
    m_port = port ? port : FreeLoopbackPort();
    QStringList args = {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        QString::number(m_port)};
    if (!user.isEmpty())
        args << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
    if (!m_process.Start(QStringLiteral("microsocks"), args, m_port)) {
        m_error = m_process.Error();
        return false;
    }
    return true;
}

// Serves the same small XML reply for every path, over TLS when https is set; the certificate and
// key files are ignored otherwise. Every path nginx writes to is inside the temporary folder, so
// it does not need the system's folders. With the daemon and master process off, the one nginx
// process is the child that CPeerProcess ends.
bool CNginx::Start(bool https, const QString& certFile, const QString& keyFile) {
    m_port = FreeLoopbackPort();
    const QString dir = m_dir.path();
    QString listen = QStringLiteral("listen 127.0.0.1:%1%2;").arg(m_port).arg(https ? " ssl" : "");
    if (https)
        listen += QStringLiteral(" ssl_certificate %1; ssl_certificate_key %2;").arg(certFile, keyFile);
    const QString conf =
        QStringLiteral(
            "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid %1/nginx.pid;\n"
            "error_log %1/error.log warn;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  log_format hosts '$connection|$http_host|$request';\n"
            "  access_log %1/access.log hosts;\n"
            "  client_body_temp_path %1/body; proxy_temp_path %1/proxy; fastcgi_temp_path %1/fastcgi;\n"
            "  uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
            "  keepalive_timeout 30s;\n"
            "  server {\n"
            "    %2\n"
            "    location / { default_type text/xml; return 200 '<sms><authentication status=\"0\"/></sms>'; }\n"
            "  }\n"
            "}\n")
            .arg(dir, listen);
    const QString path = m_dir.filePath(QStringLiteral("nginx.conf"));
    if (!m_dir.isValid() || !WriteFile(path, conf)) {
        m_error = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    // -e names the error log for the time before the configuration is read, so complaints about
    // the configuration itself land in the file that is read below.
    if (!m_process.Start(QStringLiteral("nginx"),
                         {QStringLiteral("-p"), dir, QStringLiteral("-c"), path, QStringLiteral("-e"),
                          m_dir.filePath(QStringLiteral("error.log"))},
                         m_port)) {
        QFile log(m_dir.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        m_error = m_process.Error() + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    return true;
}

QStringList CNginx::LogLines() const {
    QFile log(m_dir.filePath(QStringLiteral("access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One entry per logged request, repeats included. From a line such as "7|example.test|GET /
// HTTP/1.1", field 1 is the host.
QStringList CNginx::HostHeaders() const {
    QStringList hosts;
    for (const QString& line : LogLines())
        hosts.append(line.section(QLatin1Char('|'), 1, 1));
    return hosts;
}

// Counts the different connection serials in field 0: lines with serials 7, 7 and 9 give 2, as the
// first two requests shared a kept-alive connection. A connection that sent no request has no line
// and is not counted.
int CNginx::ConnectionCount() const {
    QStringList serials;
    for (const QString& line : LogLines())
        if (!serials.contains(line.section(QLatin1Char('|'), 0, 0)))
            serials.append(line.section(QLatin1Char('|'), 0, 0));
    return int(serials.size());
}

// Makes sure that the account exists and has the given password. An existing account is kept but
// its password is replaced; a new one gets no home folder and no login shell. *error is set only
// on failure, and the account remains after the test.
bool EnsureSystemAccount(const QString& user, const QString& password, QString* error) {
    if (geteuid() != 0) {
        *error = QStringLiteral("dante's user name method checks system accounts: the test must run as root "
                                "to create the account %1")
                     .arg(user);
        return false;
    }
    QProcess id;
    // "id -u" exits with 0 only for a known user, which decides whether useradd is needed.
    id.start(QStringLiteral("id"), {QStringLiteral("-u"), user});
    id.waitForFinished(5000);
    if (id.exitCode() != 0) {
        QProcess add;
        add.start(FindPeerProgram(QStringLiteral("useradd")),
                  {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), user});
        add.waitForFinished(10000);
        if (add.exitCode() != 0) {
            *error =
                QStringLiteral("useradd %1 failed: %2").arg(user, QString::fromLocal8Bit(add.readAllStandardError()));
            return false;
        }
    }
    QProcess chpasswd;
    chpasswd.start(FindPeerProgram(QStringLiteral("chpasswd")), {});
    chpasswd.waitForStarted(5000);
    // chpasswd reads "name:password" lines until its input ends, so the channel must be closed
    // before waiting for it to finish.
    chpasswd.write(QStringLiteral("%1:%2\n").arg(user, password).toUtf8());
    chpasswd.closeWriteChannel();
    chpasswd.waitForFinished(10000);
    if (chpasswd.exitCode() != 0) {
        *error = QStringLiteral("chpasswd for %1 failed: %2")
                     .arg(user, QString::fromLocal8Bit(chpasswd.readAllStandardError()));
        return false;
    }
    return true;
}
