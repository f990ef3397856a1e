#pragma once
#include <QString>
#include <QStringList>

class CConnectionSettings;

// The service and proxy addresses of one exchange, taken from the connection settings.
class CServerAddr {
public:
    // Fills every field from the main window's connection settings; false with errorText
    // when the proxy host cannot be resolved.
    bool Init();
    // The same with the given settings (not owned).
    bool Init(CConnectionSettings* settings);
    // IPv4 addresses of the name in the resolver's order; true with at least one.
    bool ResolveHosts(const QString& name, QStringList* list);
    // "host:port" splitting: with a ":", the part after it becomes the port (0 when it is
    // not a number) and the part before it the host; without, both stay as they are.
    // An IPv6 address is written in brackets: "[::1]:8443".
    static void SplitHostPort(const QString& text, QString* host, int* port);
    static bool IsDottedIPv4(const QString& name);
    // The value of a request's Host header: the host and the port, an IPv6 address in brackets.
    static QString HostHeader(const QString& host, int port);

    QString host;
    int port = 0;
    QString proxy;
    bool useSystemSettings = false;
    bool useSocks5 = false;
    QString proxyAddress;
    int proxyPort = 0;
    CConnectionSettings* settings = nullptr;
    QString errorText;
};
