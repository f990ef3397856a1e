// Arbitrary response bodies through the full response check of every request
// kind, the delete results, the status tree and the XML navigation.
// Run: scripts/fuzz 600 protocol_response   (CI: scripts/fuzz 30 smoke)
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Announce.h"
#include "data/AddressBook.h"
#include "data/MessageRecord.h"
#include "core/Sound.h"
#include "protocol/AccountRequests.h"
#include "protocol/MessageRequests.h"

namespace {
// Playing does nothing, so a response that triggers a sound still runs its code path without
// touching an audio device.
class CSilentPlayer : public ISoundPlayer {
public:
    void Play(const QString&, bool) override {}
};
} // namespace

// libFuzzer calls this once, before the first input, so the environment is in place before a
// request or the settings can read it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Settings and data of this run stay in a private folder; nothing is shown or played.
    static QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"})
        qputenv(name, QFile::encodeName(home.path()));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(home.path() + "/system.conf"));
    // Answers OK at once: a response that raises a message box neither blocks the run nor needs an
    // application object.
    SetMessageBoxFunction([](QObject*, const QString&, const QString&, int) { return IDOK; });
    // Static because CSound is handed its address and inputs run long after this function has
    // returned.
    static CSilentPlayer player;
    CSound::SetPlayer(&player);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // Everything but the body is fixed and rebuilt for each input, so a finding depends on the
    // input bytes alone.
    CCredentials c;
    c.mobile = "0412345678";
    c.password = "pw";
    c.scid = "S";
    c.newPassword = "n";
    c.params[PARAM_ADDRESSBOOK_MAXIMUM] = "100";
    CMessageRecord record;
    record.sender = c.mobile;
    record.text = "hello";
    record.parts = 1;
    for (const char* number : {"0412000001", "0412000002", "0412000003"})
        record.recipients.emplace_back(RECIPIENT_TYPED, number, "name");
    CAddressBook book;
    const CContact existing{"0412000009", "old"};
    // Not const, because ApplyDeleteResults gets its address too. The names match the contacts put
    // into the book below.
    QStringList names = {"a", "b", "c"};

    // Factories, so that each request exists only for its own turn of the loop. They capture by
    // reference: all kinds share c, record and book, and what one response changes there is what
    // the later kinds start from.
    const std::function<COrvelXml*()> kinds[] = {
        [&] { return new CSCIDQuery(&c); },
        [&] { return new CAuthenticateSCID(&c); },
        [&] { return new CResendPassword("0412345678"); },
        [&] { return new CChangePassword(&c); },
        [&] { return new CCreateAccount(&c); },
        [&] { return new CRegisterMSISDN(&c); },
        [&] { return new CValidatePIN(&c, "1234"); },
        [&] { return new CSendMessage(&c, &record); },
        [&] { return new CBookQuery(&c, &book); },
        [&] {
            return new CBookAddEntry(&c, CContact{"0412000008", "new"});
        },
        [&] { return new CBookModifyEntry(&c, &existing, "renamed", "0412000007"); },
        [&] { return new CBookDeleteEntries(&c, &names); },
    };
    for (const auto& make : kinds) {
        std::unique_ptr<COrvelXml> request(make());
        QString error;
        CStatusRecord status;
        bool accepted = false;
        // The verdict and the accepted flag are ignored, since either answer is allowed. The
        // status is then read whatever the verdict, so it has to be usable after a refused body as
        // well.
        request->CheckResponse(body, &error, &status, &accepted);
        (void)status.ReasonText();
        (void)status.WriteAttributes();
        // The book needs entries that the results can act on: numbers 1, 2 and 3 under the names
        // a, b and c that the request asked to delete.
        if (request->Kind() == RequestKind::BookDeleteEntries) {
            book.AddContacts({{"1", "a"}, {"2", "b"}, {"3", "c"}});
            ApplyDeleteResults(status, &names, &book);
        }
    }
    (void)record.Xml();
    (void)c.ParamInt(PARAM_MESSAGE_MAXIMUM_DESTINATIONS);

    // Navigation and conversions over whatever parsed.
    CXmlDocument doc;
    // A body that is not accepted as XML has no tree to walk, so the input ends here, after the
    // request checks have already run on it.
    try {
        doc.Parse(body);
    } catch (const CAppException&) {
        return 0;
    }
    // Selects every element at any depth, the root included.
    const CXmlNodeList all = CXmlDocument::SelectNodes(doc.Root(), "//*");
    for (const CXmlNode& node : all.Items()) {
        (void)CXmlDocument::NodeText(node);
        (void)CXmlDocument::ReadTime(node);
        // Text that is no colour may throw. Catching it per node lets the loop go on to the next
        // one, while an exception from the two calls above would end the run as a finding.
        try {
            (void)CXmlDocument::NodeColour(node);
        } catch (const CAppException&) {
        }
    }
    return 0;
}
