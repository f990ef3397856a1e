/*
 * Builds a plain-text report of versions, settings and network addresses and writes it to the
 * debug log. CaptureNetwork collects the network part through a callback; its text is then passed
 * to Build, and the finished report can go to Log. Build reads the settings when it is called,
 * through three line helpers that return an empty string for a value to be left out, so it can
 * append their results without testing them.
 */
#include "core/DebugReport.h"

#include "core/DebugLog.h"
#include "core/Launch.h"
#include "core/Settings.h"
#include "resources/Strings.h"

namespace {
// The position is the index into the input's parameters, so both orders must agree.
const char* const kParameterNames[] = {"message-length-maximum", "addressbook-maximum", "Message-Maximum-Destinations",
                                       "Banner-Message"};

QString Indent() { return QString::fromLatin1(CDebugReport::kIndent); }

// Takes the same default as the matching report line; if they differed, an unset switch would be
// shown one way and acted on the other.
bool Switch(const char* key, int def) {
    return GetSettingInt(QString::fromLatin1(kOptions), QString::fromLatin1(key), def) != 0;
}
} // namespace

QString CDebugReport::SwitchLine(const QString& key, int def, bool always) {
    const int value = GetSettingInt(QString::fromLatin1(kOptions), key, def);
    // A switch that is off disappears unless always is set. Nonzero values such as 2 read as
    // "yes".
    if (value == 0 && !always)
        return QString();
    return Indent() + key + QLatin1Char('\t') + (value ? QStringLiteral("yes") : QStringLiteral("no")) +
           QLatin1Char('\n');
}

QString CDebugReport::NumberLine(const QString& key, int def, const QString& unit) {
    const int value = GetSettingInt(QString::fromLatin1(kOptions), key, def);
    // Zero means no line at all. A value of 500 with unit "ms" gives "500ms".
    if (value == 0)
        return QString();
    return Indent() + key + QLatin1Char('\t') + QString::number(value) + unit + QLatin1Char('\n');
}

QString CDebugReport::TextLine(const QString& key, const QString& def) {
    const QString value = GetSettingString(QString::fromLatin1(kOptions), key, def);
    if (value.isEmpty())
        return QString();
    return Indent() + key + QStringLiteral("\t\"") + value + QStringLiteral("\"\n");
}

void CDebugReport::CaptureNetwork(QObject* context, std::function<void(const QString&)> done) {
    // The callback keeps its own copy of done, so it does not depend on the caller's variable.
    CaptureOutput(
        QStringLiteral("ip"), {QStringLiteral("address")}, context, kNetworkLimit, kNetworkTimeMs,
        [done](CaptureEnd end, const QByteArray& output) {
            QString text = QString::fromLocal8Bit(output);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.remove(QLatin1Char('\r'));
            // Output that was broken off may stop in mid-line; the line break puts the note below
            // on a line of its own.
            if (end != CaptureEnd::Ended && end != CaptureEnd::NotStarted && !text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            // The limit in bytes is shown in KiB and the time limit in whole seconds.
            if (end == CaptureEnd::Cut)
                text += QStringLiteral("(\"ip address\" wrote more than %1 KiB: the rest is left out)\n")
                            .arg(kNetworkLimit / 1024);
            else if (end == CaptureEnd::TimedOut)
                text += QStringLiteral("(\"ip address\" did not end within %1 seconds)\n").arg(kNetworkTimeMs / 1000);
            // An empty done is allowed; the text is then dropped.
            if (done)
                done(text);
        });
}

QString CDebugReport::Build(const CDebugReportInput& input, const QString& network) {
    const QString in = Indent();
    auto sw = [](const char* key, int def, bool always) { return SwitchLine(QString::fromLatin1(key), def, always); };
    auto num = [](const char* key, int def, const char* unit) {
        return NumberLine(QString::fromLatin1(key), def, QString::fromLatin1(unit));
    };
    auto txt = [](const char* key, const char* def) {
        return TextLine(QString::fromLatin1(key), QString::fromLatin1(def));
    };

    QString r;
    // Each heading begins with a line break, which leaves a blank line between sections.
    r += QStringLiteral("\nSoftware versions\n");
    r += in + LoadString(IDS_APP_TITLE) + QStringLiteral(" version 1.0\n");
    r += in + DescribeWindowsVersion() + QLatin1Char('\n');
    r += in + DescribeBrowserVersion() + QLatin1Char('\n');
    r += QStringLiteral("\nInstallation folder\n") + in + input.programPath.left(4096) + QLatin1Char('\n');
    // An empty mobile means nobody is logged in; this section and the Orvel parameters are then
    // both left out.
    if (!input.mobile.isEmpty())
        r += QStringLiteral("\nLogged in mobile\n") + in + input.mobile + QLatin1Char('\n');
    const QString codes = GetSettingString(QString::fromLatin1(kOptions), QStringLiteral("StatusCodes"));
    if (!codes.isEmpty())
        r += QStringLiteral("\nHTTP status codes\n") + in + codes + QLatin1Char('\n');
    // Inserted as it came, without heading or indent.
    r += network;
    if (!input.mobile.isEmpty()) {
        r += QStringLiteral("\nOrvel parameters\n");
        // A parameter that is absent appears as a pair of empty quotes, so all the names are still
        // listed.
        for (int i = 0; i < int(std::size(kParameterNames)); ++i)
            r += in + QString::fromLatin1(kParameterNames[i]) + QStringLiteral("\t\"") + input.parameters.value(i) +
                 QStringLiteral("\"\n");
    }

    r += QStringLiteral("\nCommunications\n");
    r += sw("FakeComms", 0, false);
    // With FakeComms on, its own line is all this section shows.
    if (!Switch("FakeComms", 0)) {
        r += txt("OrvelServer", kDefaultOrvelServer);
        r += sw("UseHTTPS", 1, true);
        r += sw("UseWindowsSettings", 0, true);
        // Proxy, SOCKS and timeout lines appear only when the program uses its own settings. Each
        // detail follows its switch: ProxyServer is listed only if ProxyEnable is on.
        if (!Switch("UseWindowsSettings", 0)) {
            r += sw("ProxyEnable", 0, true);
            if (Switch("ProxyEnable", 0))
                r += txt("ProxyServer", "");
            r += sw("SocksEnable", 0, true);
            if (Switch("SocksEnable", 0)) {
                r += txt("SocksServer", "");
                r += num("SocksVersion", 5, "");
            }
            r += sw("ProxyAuthentication", 0, true);
            // Lists the user name only; no password line is added to the report.
            if (Switch("ProxyAuthentication", 0))
                r += txt("ProxyUsername", "");
            // The default is 0, so a timeout that was never set leaves no line.
            r += num("SendTimeout", 0, "ms");
            r += num("ReceiveTimeout", 0, "ms");
            r += num("ExchangeTimeout", 0, "ms");
        }
    }

    r += QStringLiteral("\nLook and Feel\n");
    r += sw("IsMenuBarDisplayed", 0, true);
    r += sw("IsAlwaysOnTop", 0, true);
    r += sw("IsHoverRestore", 0, true);
    // Unset, this shows 500ms; an explicit 0 removes the line.
    r += num("HoverInterval", 500, "ms");
    r += sw("UseSounds", 1, true);
    r += sw("ShowSeconds", 0, true);
    r += sw("ShowToolTips", 1, true);
    r += txt("SkinName", "");
    r += sw("AcceptSkins", 0, false);

    const auto skins = GetSkinList();
    // The heading is written only if there are skins to list.
    if (!skins.isEmpty()) {
        r += QStringLiteral("\nSkins\n");
        for (const auto& [name, path] : skins)
            r += in + name + QLatin1Char('\t') + path + QLatin1Char('\n');
    }

    r += QStringLiteral("\nMessage store\n");
    r += sw("SaveMsgs", 1, true);
    // A stored 0 leaves this line out, while the switch above it is shown either way.
    r += num("MaxMsgs", 100, "");
    r += txt("SaveFolder", "");

    r += QStringLiteral("\nMessage sending\n");
    r += sw("LongMessages", 0, true);

    r += QStringLiteral("\nStartup\n");
    r += sw("SaveDetails", 0, true);
    r += sw("AutoLogin", 0, true);
    r += sw("AutoStartup", 1, true);
    return r;
}

void CDebugReport::Log(const QString& report) {
    QString text = report;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Goes out as one log entry, and only while debug mode is on. The first line break puts the
    // report below the entry's time and level, and LogText keeps percent signs in settings from
    // being read as formats. Secrets are masked when the entry is written, not in the report text
    // itself.
    LogText(LOG_INFO, "WndDebug", __LINE__, QLatin1Char('\n') + text + QLatin1Char('\n'));
}
