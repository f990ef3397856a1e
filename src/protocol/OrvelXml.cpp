/*
 * Writes the XML text of a request and judges the answer that comes back. Build joins header, body
 * and footer from small virtual pieces, so a derived request replaces just the piece that differs,
 * such as the account or the authentication content. On the way back CheckResponse parses the
 * bytes into this same object, lets the kind's Check fill the status tree, and adds the
 * authentication verdict and, where needed, an error text. Root() therefore describes the answer
 * only after ParseResponse has run.
 */
#include "protocol/OrvelXml.h"

#include <algorithm>
#include <climits>

#include "core/DebugLog.h"
#include "core/Settings.h"
#include "resources/Strings.h"

const char* ServiceParameterName(int index) {
    // The order must follow ServiceParameter, because the enum value is the index. A value added
    // to the enum without a name here would leave a null pointer that the range check lets
    // through.
    static const char* const kNames[PARAM_COUNT] = {
        "message-length-maximum",
        "addressbook-maximum",
        "Message-Maximum-Destinations",
        "Banner-Message",
    };
    return index >= 0 && index < PARAM_COUNT ? kNames[index] : "";
}

int CCredentials::ParamInt(int index) const {
    if (index < 0 || index >= PARAM_COUNT)
        return 0;
    // A plain decimal conversion: leading digits count, anything else gives 0.
    const QString& text = params[size_t(index)].trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+'))
        ++end;
    // isDigit also accepts digits of other scripts, so the limit of 128 keeps the scan to 0-9. For
    // "160 chars" end stops at 3 and the result is 160; for "-" it stops at 1 and the conversion
    // below fails, giving 0.
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
        ++end;
    bool ok = false;
    const qlonglong v = text.left(end).toLongLong(&ok);
    if (!ok)
        return 0;
    // A number that fits 64 bits but not an int is clamped: "3000000000" gives INT_MAX. One too
    // long even for 64 bits has already failed the conversion and given 0.
    return int(qBound(qlonglong(INT_MIN), v, qlonglong(INT_MAX)));
}

// The parameters are emptied but keep their slots, so ParamInt gives 0 for every index afterwards.
void CCredentials::ClearAccount() {
    scid.clear();
    password.clear();
    newPassword.clear();
    for (QString& p : params)
        p.clear();
}

const char* RequestKindName(RequestKind kind) {
    // There is no default case, so a compiler can warn when a new kind lacks a name; a value
    // outside the enum falls through to the empty text.
    switch (kind) {
    case RequestKind::ResendPassword: return "ResendPassword";
    case RequestKind::SendMessage: return "SendMessage";
    case RequestKind::SCIDQuery: return "SCIDQuery";
    case RequestKind::AuthenticateSCID: return "AuthenticateSCID";
    case RequestKind::CreateAccount: return "CreateAccount";
    case RequestKind::RegisterMSISDN: return "RegisterMSISDN";
    case RequestKind::ValidatePIN: return "ValidatePIN";
    case RequestKind::ChangePassword: return "ChangePassword";
    case RequestKind::BookQuery: return "BookQuery";
    case RequestKind::BookAddEntry: return "BookAddEntry";
    case RequestKind::BookModifyEntry: return "BookModifyEntry";
    case RequestKind::BookDeleteEntries: return "BookDeleteEntries";
    }
    return "";
}

bool IsFakeComms() { return GetSettingInt(kOptions, QStringLiteral("FakeComms"), 0) != 0; }

// ---- COrvelXml ----

COrvelXml::COrvelXml(const QString& user, const QString& password) : m_user(user), m_password(password) {}

COrvelXml::~COrvelXml() = default;

QString COrvelXml::Build(const QString& action) { return Header(action) + Body() + Footer(); }

QString COrvelXml::BuildRequest() { return Build(QString()); }

void COrvelXml::ParseResponse(const QByteArray& text) {
    if (IsFakeComms()) {
        const QByteArray fake = FakeResponse().toUtf8();
        if (IsDebugMode())
            QLOG(LOG_INFO, "fake response: %s\n", fake.constData());
        Parse(fake);
        return;
    }
    Parse(text);
}

void COrvelXml::SetTransportFailure(const QString&) {}

void COrvelXml::SetResponseFailure(const QString&) {}

QString COrvelXml::Header(const QString& action) {
    return OpenTag(QStringLiteral("sms")) + '\n' + Authentication(action);
}

QString COrvelXml::Authentication(const QString& action) {
    const QString tag = QStringLiteral("authentication");
    QString text = StartTag(tag) + AuthenticationAttributes(action);
    const QString content = AuthenticationContent();
    // An empty content closes the element in place, as for CPreLoginRequest; otherwise the content
    // is followed by a closing tag.
    if (content.isEmpty())
        text += QLatin1String("/>");
    else
        text += '>' + content + CloseTag(tag);
    return text + '\n';
}

QString COrvelXml::AuthenticationAttributes(const QString& action) {
    // The account is fetched through User() and Password(), not from the members, because
    // CLoggedInRequest leaves those empty and overrides the two methods.
    QString text = Attribute(QStringLiteral("user"), Escape(User())) +
                   Attribute(QStringLiteral("password"), Escape(Password())) +
                   Attribute(QStringLiteral("client_app"), Escape(ClientApp()));
    if (!action.isEmpty())
        text += Attribute(QStringLiteral("action"), Escape(action));
    return text;
}

QString COrvelXml::AuthenticationContent() {
    return EmptyElement(QStringLiteral("product"), Attribute(QStringLiteral("name"), ProductName()));
}

QString COrvelXml::Body() { return QString(); }

QString COrvelXml::Footer() { return CloseTag(QStringLiteral("sms")); }

QString COrvelXml::User() { return m_user; }

QString COrvelXml::Password() { return m_password; }

QString COrvelXml::ClientApp() { return QStringLiteral("Velmora"); }

QString COrvelXml::ProductName() { return QStringLiteral("Velmora"); }

// The two pointers are kept, not the objects behind them, so both must outlive any later use
// through m_errorText and m_status. The error text is not written here.
bool COrvelXml::CheckStatus(QString* errorText, CStatusRecord* status) {
    m_errorText = errorText;
    m_status = status;
    status->Read(Root(), true);
    return status->IsOk();
}

namespace {
// Whether a record that is not OK carries a reason somewhere in the tree.
bool HasFailureReason(const CStatusRecord& record) {
    // A reason on a record with status "0" does not count, since it explains no failure.
    if (record.status != QLatin1String("0") && !record.reason.isEmpty())
        return true;
    return std::any_of(record.children.begin(), record.children.end(), HasFailureReason);
}

// The first record, depth first, whose own status is not "0".
const CStatusRecord* FirstFailing(const CStatusRecord& record) {
    // The record is tested before its children: with "1" on the root and "2" on a child, the root
    // is returned. The pointer leads into the caller's tree and lasts no longer than that.
    if (record.status != QLatin1String("0"))
        return &record;
    for (const CStatusRecord& child : record.children) {
        if (const CStatusRecord* failing = FirstFailing(child))
            return failing;
    }
    return nullptr;
}
} // namespace

QString COrvelXml::UnexplainedFailure(const CStatusRecord& status) const {
    QString what;
    // The tests run in order of precedence: a wrong root name first, then a failing status, then a
    // missing authentication element. The last text is left for an answer whose statuses are all
    // "0" and which the kind refused all the same.
    if (status.name != QLatin1String("sms"))
        what = FormatString(IDS_NOT_A_SERVICE_DOCUMENT, status.name);
    else if (const CStatusRecord* failing = FirstFailing(status))
        what = FormatString(IDS_STATUS_WITHOUT_REASON, failing->status, failing->name);
    else if (!status.FindChild(QStringLiteral("authentication")))
        what = LoadString(IDS_NO_AUTHENTICATION);
    else
        what = FormatString(IDS_INCOMPLETE_ANSWER, KindName());
    return FormatString(IDS_UNUSABLE_ANSWER, what);
}

bool COrvelXml::CheckResponse(const QByteArray& body, QString* errorText, CStatusRecord* status,
                              bool* authenticationAccepted) {
    // Set before anything can throw, so the caller reads false on every path that does not reach
    // the verdict.
    if (authenticationAccepted)
        *authenticationAccepted = false;
    bool ok = false;
    try {
        ParseResponse(body);
        if (Root().IsNull()) {
            *errorText = LoadString(IDS_NO_ROOT_ELEMENT);
        } else {
            // Check has to run before the authentication test, which reads the tree that Check
            // stores in *status. An answer the kind accepts still fails when its authentication
            // child is missing or not "0".
            const bool verdict = Check(errorText, status);
            const bool accepted = status->ChildHasStatus(QStringLiteral("authentication"), QStringLiteral("0"));
            if (authenticationAccepted)
                *authenticationAccepted = accepted;
            ok = verdict && accepted;
            // A document other than the service's is named as such, before what the kind missed in it.
            const bool foreign = status->name != QLatin1String("sms");
            // The kind's own text stays unless it is empty or the document is foreign, and a
            // reason in the tree prevents the replacement in both cases. *errorText is not cleared
            // on entry, so it should come in empty, or an old text would pass for the kind's.
            if (!ok && (errorText->isEmpty() || foreign) && !HasFailureReason(*status))
                *errorText = UnexplainedFailure(*status);
        }
    } catch (const CAppException& e) {
        *errorText = e.Text();
    } catch (const std::exception& e) {
        // Out of memory on a huge body: a failed exchange, not a crash.
        *errorText = FormatString(IDS_XML_PARSE_FAILED, QString::fromUtf8(e.what()));
    }
    if (!ok && !errorText->isEmpty())
        SetResponseFailure(*errorText);
    return ok;
}

// ---- the two accounts ----

CPreLoginRequest::CPreLoginRequest() : COrvelXml(PreLoginIdentifier(), PreLoginPassword()) {}

QString CPreLoginRequest::AuthenticationContent() { return QString(); }

QString CPreLoginRequest::ClientApp() { return QStringLiteral("VelmoraQuery"); }

// The credentials are borrowed and must outlive the request. The account is read from them when
// the text is built, not when the object is created.
CLoggedInRequest::CLoggedInRequest(CCredentials* credentials)
    : COrvelXml(QString(), QString()), m_credentials(credentials) {}

QString CLoggedInRequest::User() { return m_credentials->scid; }

QString CLoggedInRequest::Password() { return m_credentials->password; }
