// Arbitrary response bodies through the full response check of every account
// request kind, the status tree and the XML navigation.
// Run: scripts/fuzz 600 protocol_response   (CI: scripts/fuzz 30 smoke)
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "protocol/AccountRequests.h"


extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Settings and data of this run stay in a private folder.
    static QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"})
        qputenv(name, QFile::encodeName(home.path()));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(home.path() + "/system.conf"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    CCredentials c;
    c.mobile = "0412345678";
    c.password = "pw";
    c.scid = "S";
    c.newPassword = "n";
    const std::function<COrvelXml*()> kinds[] = {
        [&] { return new CSCIDQuery(&c); },       [&] { return new CAuthenticateSCID(&c); },
        [&] { return new CResendPassword("0412345678"); }, [&] { return new CChangePassword(&c); },
        [&] { return new CCreateAccount(&c); },    [&] { return new CRegisterMSISDN(&c); },
        [&] { return new CValidatePIN(&c, "1234"); },
    };
    for (const auto& make : kinds) {
        std::unique_ptr<COrvelXml> request(make());
        QString error;
        CStatusRecord status;
        bool accepted = false;
        request->CheckResponse(body, &error, &status, &accepted);
        (void)status.ReasonText();
        (void)status.WriteAttributes();
        (void)c.ParamInt(PARAM_MESSAGE_MAXIMUM_DESTINATIONS);
    }
    // Navigation and conversions over whatever parsed.
    CXmlDocument doc;
    try {
        doc.Parse(body);
    } catch (const CAppException&) {
        return 0;
    }
    const CXmlNodeList all = CXmlDocument::SelectNodes(doc.Root(), "//*");
    for (const CXmlNode& node : all.Items()) {
        (void)CXmlDocument::NodeText(node);
        (void)CXmlDocument::ReadTime(node);
        try {
            (void)CXmlDocument::NodeColour(node);
        } catch (const CAppException&) {
        }
    }
    return 0;
}
