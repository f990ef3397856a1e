#include "protocol/AccountRequests.h"

#include "data/MobileNumber.h"
#include "resources/Strings.h"

namespace {

using X = CXmlDocument;

QString Attr(const char* name, const QString& value) { return X::Attribute(QLatin1String(name), value); }

QString Esc(const QString& value) { return X::Escape(value); }

// "//sms/admin/account[" ... "]"
QString AccountPath(const QString& predicates) {
    // The extra slash in front makes the path begin with //sms. Callers may add further steps
    // after the closing bracket, as CSCIDQuery does with @user and CAuthenticateSCID with product.
    return '/' + X::XPathStep(QStringLiteral("sms")) + X::XPathStep(QStringLiteral("admin")) +
           X::XPathStep(QStringLiteral("account")) + '[' + predicates + ']';
}

QString EmptyElement(const char* name, const QString& attributes) {
    return X::EmptyElement(QLatin1String(name), attributes);
}

QString Element(const char* name, const QString& attributes, const QString& content) {
    return X::Element(QLatin1String(name), attributes, content);
}

// A simulated response: "<sms>" content "</sms>".
QString FakeDocument(const QString& content) {
    return X::OpenTag(QStringLiteral("sms")) + content + X::CloseTag(QStringLiteral("sms"));
}

QString FakeStatus(const char* status, const char* reason) {
    return Attr("status", QLatin1String(status)) + Attr("reason", QLatin1String(reason));
}

// The authentication answer of a password check: refused or accepted, holding an empty product.
QString FakePasswordAnswer(bool refused) {
    // Both answers carry the same empty product, so they differ only in the status and reason.
    // CAuthenticateSCID uses just the refusal and builds its own longer accepted answer.
    const QString product = EmptyElement("product", QString());
    if (refused)
        return FakeDocument(Element("authentication", FakeStatus("4202", "Invalid password"), product));
    return FakeDocument(Element("authentication", FakeStatus("0", ""), product));
}

QString AttributeText(const CXmlNode& element, const char* name) {
    return X::NodeText(X::AttributeNode(element, QLatin1String(name)));
}

} // namespace

// ---- SCIDQuery ----

CSCIDQuery::CSCIDQuery(CCredentials* credentials) : m_credentials(credentials) {}

// Selects the account by number and password together and asks for its user attribute, which Check
// reads as the SCID. The password is escaped but otherwise sent as typed, while the number is
// normalised first.
QString CSCIDQuery::Body() {
    const QString query =
        AccountPath(X::XPathPredicate(QStringLiteral("mobile"), Esc(NormaliseNumber(m_credentials->mobile))) +
                    X::XPathPredicate(QStringLiteral("password"), Esc(m_credentials->password))) +
        X::XPathStep(QStringLiteral("@user"));
    return EmptyElement("status", Attr("query", query) + Attr("attributes", QStringLiteral("user")) +
                                      Attr("action", QStringLiteral("query")));
}

bool CSCIDQuery::Check(QString* errorText, CStatusRecord* status) {
    if (!CheckStatus(errorText, status))
        return false;
    const CXmlNode account = SelectNode(SelectNode(Root(), QStringLiteral("status")), QStringLiteral("account"));
    const QString scid = AttributeText(account, "user");
    // An answer whose status is good but which names no user still counts as a failure, and the
    // SCID already in the credentials is left alone.
    if (scid.isEmpty()) {
        *errorText = QStringLiteral("No SCID provided by server");
        return false;
    }
    m_credentials->scid = scid;
    return true;
}

QString CSCIDQuery::FakeResponse() {
    const QString empty = EmptyElement("authentication", QString());
    if (NormaliseNumber(m_credentials->mobile).startsWith(QLatin1String("61419")))
        return FakeDocument(empty +
                            EmptyElement("status", FakeStatus("4223", "The nominated mobile number is not valid")));
    return FakeDocument(empty + Element("status", Attr("status", QStringLiteral("0")),
                                        EmptyElement("account", Attr("user", QLatin1String(kFakeScid)))));
}

// ---- AuthenticateSCID ----

CAuthenticateSCID::CAuthenticateSCID(CCredentials* credentials) : CLoggedInRequest(credentials) {
    // Built once from the SCID held at this moment, so a later change of the credentials does not
    // reach it. Body repeats this path for each parameter.
    m_path = AccountPath(X::XPathPredicate(QStringLiteral("user"), Esc(credentials->scid))) +
             X::XPathStep(QStringLiteral("product")) + '[' +
             X::XPathPredicate(QStringLiteral("name"), QStringLiteral("Velmora")) + ']';
}

QString CAuthenticateSCID::Body() {
    QString body;
    // Sends one query per parameter in index order. Check pairs answers with parameters by
    // position, so the two loops must keep the same order.
    for (int i = 0; i < PARAM_COUNT; ++i) {
        body += EmptyElement("status", Attr("query", m_path) +
                                           Attr("attributes", "parameter:" + QLatin1String(ServiceParameterName(i))) +
                                           Attr("batchSize", QStringLiteral("1")) +
                                           Attr("action", QStringLiteral("query")));
    }
    return body;
}

bool CAuthenticateSCID::Check(QString* errorText, CStatusRecord* status) {
    if (!CheckStatus(errorText, status))
        return false;
    const CXmlNodeList list = SelectNodes(Root(), QStringLiteral("status"));
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if (list.IsNull()) {
            *errorText = QStringLiteral("Server response defined no parameters");
            return false;
        }
        // A missing parameter fails the login with its name, never with the empty reasons' "Success".
        const CXmlNode item = ListItem(list, i);
        // A null item and an item without the attribute end the same way: if the item at index 2
        // is null, the message names parameter 2. An attribute that is present but empty is
        // accepted, as only the node is tested.
        const CXmlNode value = item.IsNull() ? CXmlNode()
                                             : AttributeNode(SelectNode(item, QStringLiteral("product")),
                                                             QLatin1String(ServiceParameterName(i)));
        if (value.IsNull()) {
            *errorText = FormatString(IDS_UNUSABLE_ANSWER,
                                      FormatString(IDS_MISSING_PARAMETER, QLatin1String(ServiceParameterName(i))));
            return false;
        }
        // Stored as the loop goes, so a failure at index 2 leaves parameters 0 and 1 already
        // replaced.
        m_credentials->params[size_t(i)] = NodeText(value);
    }
    return true;
}

QString CAuthenticateSCID::FakeResponse() {
    if (m_credentials->password == QLatin1String(kFakeRejectPassword))
        return FakePasswordAnswer(true);
    static const char* const kValues[PARAM_COUNT] = {"456", "100", "10", "Fake welcome..."};
    QString text = Element("authentication", FakeStatus("0", ""), EmptyElement("product", QString()));
    for (int i = 0; i < PARAM_COUNT; ++i) {
        // One status element per parameter, in the order Check expects. The authentication element
        // in front does not shift the positions, because Check selects status elements only.
        text += Element("status", Attr("status", QStringLiteral("0")),
                        EmptyElement("product", Attr(ServiceParameterName(i), QLatin1String(kValues[i]))));
    }
    return FakeDocument(text);
}

// ---- ResendPassword ----

CResendPassword::CResendPassword(const QString& mobile) : m_mobile(mobile) {}

QString CResendPassword::Body() {
    // The password predicate is sent with an empty value, so the number alone says whose password
    // is wanted.
    const QString query = AccountPath(X::XPathPredicate(QStringLiteral("mobile"), Esc(NormaliseNumber(m_mobile))) +
                                      X::XPathPredicate(QStringLiteral("password"), QString()));
    return EmptyElement("status", Attr("query", query) + Attr("action", QStringLiteral("password resend")));
}

bool CResendPassword::Check(QString* errorText, CStatusRecord* status) { return CheckStatus(errorText, status); }

QString CResendPassword::FakeResponse() {
    return FakeDocument(EmptyElement("authentication", QString()) +
                        EmptyElement("status", FakeStatus("0", "Password sent to handset")));
}

// ---- ChangePassword ----

CChangePassword::CChangePassword(CCredentials* credentials) : CLoggedInRequest(credentials) {}

QString CChangePassword::BuildRequest() { return Build(QStringLiteral("password reset")); }

QString CChangePassword::AuthenticationAttributes(const QString& action) {
    // Adds the new password to the inherited attributes. The credentials keep the current password
    // until Check has seen the change accepted.
    return CLoggedInRequest::AuthenticationAttributes(action) + Attr("new_password", Esc(m_credentials->newPassword));
}

bool CChangePassword::Check(QString* errorText, CStatusRecord* status) {
    if (!CheckStatus(errorText, status))
        return false;
    // Runs only after acceptance, so a refusal keeps the old password in use. The copy must come
    // before the clearing, or the password would end up empty.
    m_credentials->password = m_credentials->newPassword;
    m_credentials->newPassword.clear();
    return true;
}

QString CChangePassword::FakeResponse() {
    // Judges the new password, not the current one, and so has to run before Check clears it.
    return FakePasswordAnswer(m_credentials->newPassword == QLatin1String(kFakeRejectPassword));
}

// ---- CreateAccount ----

CCreateAccount::CCreateAccount(CCredentials* credentials)
    : COrvelXml(QString(), QString()), m_credentials(credentials) {}

QString CCreateAccount::BuildRequest() { return Build(QStringLiteral("add")); }

// Asks for the product to be added to the account being created.
QString CCreateAccount::AuthenticationContent() {
    return EmptyElement("product", Attr("name", ProductName()) + Attr("action", QStringLiteral("add")));
}

QString CCreateAccount::User() { return QString(); }

QString CCreateAccount::Password() { return QString(); }

bool CCreateAccount::Check(QString* errorText, CStatusRecord* status) {
    if (!CheckStatus(errorText, status))
        return false;
    const CXmlNode authentication = SelectNode(Root(), QStringLiteral("authentication"));
    // The server chooses both values and returns them as attributes of the authentication element.
    // From here on the credentials describe the new account, ready for a login made with them.
    m_credentials->scid = AttributeText(authentication, "user");
    m_credentials->password = AttributeText(authentication, "password");
    return true;
}

QString CCreateAccount::FakeResponse() {
    return FakeDocument(Element("authentication",
                                Attr("user", QLatin1String(kFakeNewScid)) +
                                    Attr("password", QLatin1String(kFakeIssuedPassword)) +
                                    Attr("status", QStringLiteral("0")),
                                EmptyElement("product", Attr("status", QStringLiteral("0")))));
}

// ---- RegisterMSISDN ----

CRegisterMSISDN::CRegisterMSISDN(CCredentials* credentials) : CLoggedInRequest(credentials) {}

// Keeps the inherited login content and adds the number to it, unlike CValidatePIN, which sends
// the mobile element alone.
QString CRegisterMSISDN::AuthenticationContent() {
    return CLoggedInRequest::AuthenticationContent() +
           EmptyElement("mobile", Attr("number", Esc(NormaliseNumber(m_credentials->mobile))) +
                                      Attr("product", ProductName()) + Attr("action", QStringLiteral("register")));
}

bool CRegisterMSISDN::Check(QString* errorText, CStatusRecord* status) { return CheckStatus(errorText, status); }

QString CRegisterMSISDN::FakeResponse() {
    return FakeDocument(
        Element("authentication", QString(),
                EmptyElement("product", QString()) +
                    EmptyElement("mobile", Attr("status", QStringLiteral("0")) +
                                               Attr("number", Esc(NormaliseNumber(m_credentials->mobile))) +
                                               Attr("reason", QStringLiteral("PIN has been sent to your handset")))));
}

// ---- ValidatePIN ----

CValidatePIN::CValidatePIN(CCredentials* credentials, const QString& pin) : CLoggedInRequest(credentials), m_pin(pin) {}

// The number is normalised just as in CRegisterMSISDN, so both steps name it in the same form.
QString CValidatePIN::AuthenticationContent() {
    return EmptyElement("mobile", Attr("number", Esc(NormaliseNumber(m_credentials->mobile))) +
                                      Attr("pin", Esc(m_pin)) +
                                      Attr("action", QStringLiteral("complete registration")));
}

bool CValidatePIN::Check(QString* errorText, CStatusRecord* status) { return CheckStatus(errorText, status); }

QString CValidatePIN::FakeResponse() {
    // Only the one fixed PIN is refused; any other, even an empty one, completes the registration.
    if (m_pin == QLatin1String(kFakeRejectPin)) {
        return FakeDocument(Element(
            "authentication", QString(),
            EmptyElement("mobile",
                         FakeStatus("4205", "The PIN entered was invalid, please check the PIN and try again."))));
    }
    return FakeDocument(Element("authentication", QString(),
                                EmptyElement("mobile", Attr("number", Esc(NormaliseNumber(m_credentials->mobile))) +
                                                           Attr("status", QStringLiteral("0")))));
}
