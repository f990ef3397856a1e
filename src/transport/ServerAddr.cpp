#include "transport/ServerAddr.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "core/DebugLog.h"
#include "protocol/OrvelXml.h"
#include "resources/Strings.h"
#include "transport/ConnectionSettings.h"

namespace {
// The C library's decimal conversion: leading blanks and a sign, digits up to the first other character.
int DecimalPrefix(const QString& text) { return int(std::strtol(text.toLatin1().constData(), nullptr, 10)); }
} // namespace

void CServerAddr::SplitHostPort(const QString& text, QString* host, int* port) {
    const int close = text.indexOf(QLatin1Char(']'));
    // Brackets are tried first because the plain branch cuts at the first colon, which would fall
    // inside an IPv6 address. "[::1]" alone yields host "::1" and leaves the port untouched.
    if (text.startsWith(QLatin1Char('[')) && close > 0) {
        *host = text.mid(1, close - 1);
        if (text.mid(close + 1).startsWith(QLatin1Char(':')))
            *port = DecimalPrefix(text.mid(close + 2));
        return;
    }
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = text;
        return;
    }
    *port = DecimalPrefix(text.mid(colon + 1));
    *host = text.left(colon);
}

QString CServerAddr::HostHeader(const QString& host, int port) {
    const QString name = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return name + QLatin1Char(':') + QString::number(port);
}

bool CServerAddr::IsDottedIPv4(const QString& name) {
    in_addr a{};
    return !name.isEmpty() && inet_pton(AF_INET, name.toLatin1().constData(), &a) == 1;
}

bool CServerAddr::Init() { return Init(MainConnectionSettings()); }

bool CServerAddr::Init(CConnectionSettings* s) {
    settings = s;
    errorText.clear();
    port = settings->UseHTTPS() ? QStringLiteral("443").toInt() : QStringLiteral("80").toInt();
    SplitHostPort(settings->GetServer(), &host, &port);
    proxy.clear();
    proxyAddress.clear();
    useSystemSettings = false;
    useSocks5 = false;
    proxyPort = 0;

    bool socks = false;
    if (settings->UseWindowsSettings()) {
        useSystemSettings = true;
        return true;
    } else if (settings->ProxyEnable()) {
        proxy = settings->GetProxyServer();
    } else if (settings->SocksEnable()) {
        socks = true;
        proxy = settings->GetSocksServer();
        if (settings->SocksVersion() == 5) {
            useSocks5 = true;
            proxyPort = QStringLiteral("1080").toInt();
        }
    } else {
        return true;
    }

    QString name;
    QString copy = proxy;
    SplitHostPort(copy, &name, &proxyPort);
    QStringList addresses;
    if (!ResolveHosts(name, &addresses)) {
        errorText = FormatString(IDS_PROXY_NOT_RESOLVED, name);
        return false;
    }
    proxyAddress = addresses.first();
    if (socks && !useSocks5)
        proxy = QStringLiteral("socks=") + proxy;
    if (useSocks5)
        QTRACE("SOCKS 5 proxy: %s:%d\n", qUtf8Printable(name), proxyPort);
    return true;
}

bool CServerAddr::ResolveHosts(const QString& name, QStringList* list) {
    QTRACE("CServerAddr::ResolveHosts: %s\n", qUtf8Printable(name));
    list->clear();
    if (IsDottedIPv4(name)) {
        QTRACE(" (already a number)\n");
        list->append(name);
        return true;
    }
    if (IsFakeComms()) {
        QTRACE(" (faked)\n");
        list->append(QStringLiteral("1.2.3.4"));
        return true;
    }
    if (name.isEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &result) != 0 || !result)
        return false;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = "";
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            continue;
        list->append(QString::fromLatin1(text));
        QTRACE(" add: %s\n", text);
    }
    freeaddrinfo(result);
    return !list->isEmpty();
}
