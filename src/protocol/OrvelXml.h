#pragma once
#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

#include "core/XmlDocument.h"
#include "data/StatusRecord.h"
#include "resources/StringIds.h"

// The four service parameters handed out at login, in this order.
enum ServiceParameter : int {
    PARAM_MESSAGE_LENGTH_MAXIMUM = 0,
    PARAM_ADDRESSBOOK_MAXIMUM = 1,
    PARAM_MESSAGE_MAXIMUM_DESTINATIONS = 2,
    PARAM_BANNER_MESSAGE = 3,
    PARAM_COUNT = 4,
};
// "message-length-maximum", "addressbook-maximum", "Message-Maximum-Destinations", "Banner-Message".
const char* ServiceParameterName(int index);

// The login credentials, one instance in the phone window.
struct CCredentials {
    QString scid; // account identifier, sent as `user`
    QString mobile; // as typed
    QString password;
    QString newPassword; // waiting for ChangePassword
    std::array<QString, PARAM_COUNT> params;
    bool saveDetails = false;
    bool autoLogin = false;

    // A parameter as a plain decimal number; empty or non-numeric text gives 0.
    int ParamInt(int index) const;
    // Forgets the account (scid, passwords, parameters); mobile and the flags stay.
    void ClearAccount();
};

// The request kinds; the name is used in traces and in message 7.
enum class RequestKind : int {
    ResendPassword,
    SendMessage,
    SCIDQuery,
    AuthenticateSCID,
    CreateAccount,
    RegisterMSISDN,
    ValidatePIN,
    ChangePassword,
    BookQuery,
    BookAddEntry,
    BookModifyEntry,
    BookDeleteEntries,
};
const char* RequestKindName(RequestKind kind);

// The base of every request: builds the request text and then holds the parsed
// response. One object is one exchange; used by one thread at a time.
class COrvelXml : public CXmlDocument {
public:
    COrvelXml(const QString& user, const QString& password);
    ~COrvelXml() override;

    // Slots in order (destroy and Parse come from CXmlDocument).
    // Whether the parsed response is acceptable; sets *errorText on a failure
    // that has its own text. Every kind defines it.
    virtual bool Check(QString* errorText, CStatusRecord* status) = 0;
    // Header(action) + Body() + Footer().
    virtual QString Build(const QString& action);
    // Build(""), or the kind's action.
    virtual QString BuildRequest();
    // With the simulated service on (Options FakeComms) the text is replaced by
    // FakeResponse() first; then Parse.
    virtual void ParseResponse(const QByteArray& text);
    // The exchange ended before a complete response arrived.
    virtual void SetTransportFailure(const QString& text);
    // A complete response arrived but could not be used (text: why); nothing by default.
    virtual void SetResponseFailure(const QString& text);
    // "<sms>\n" + Authentication(action).
    virtual QString Header(const QString& action);
    // The authentication element and a line break.
    virtual QString Authentication(const QString& action);
    // user, password, client_app and (when not empty) action, escaped.
    virtual QString AuthenticationAttributes(const QString& action);
    // "<product name=\"Velmora\"/>".
    virtual QString AuthenticationContent();
    virtual QString Body();
    virtual QString Footer();
    virtual QString User();
    virtual QString Password();
    virtual QString ClientApp();
    virtual QString ProductName();
    // The simulated service's answer, built from the request's own data.
    virtual QString FakeResponse() = 0;
    // The kind of this request.
    virtual RequestKind Kind() const = 0;

    QString KindName() const { return RequestKindName(Kind()); }

    // Stores the destinations, reads the status tree of the document element
    // recursively into *status and returns whether it is OK.
    bool CheckStatus(QString* errorText, CStatusRecord* status);

    // The whole response check of one exchange: parse (a CAppException's text
    // becomes *errorText), require a root element (message 252), Check, and the
    // authentication verdict (an `authentication` child with status "0"), stored
    // in *authenticationAccepted when given. True when everything holds.
    // A failure that neither the kind's check nor a reason in the status tree explains
    // gets a text of its own saying what was wrong with the answer: a failure never
    // reads "Success". The caller traces the body (CServer does).
    bool CheckResponse(const QByteArray& body, QString* errorText, CStatusRecord* status,
                       bool* authenticationAccepted = nullptr);

protected:
    // What was wrong with an answer whose failure nothing in it explains.
    QString UnexplainedFailure(const CStatusRecord& status) const;

    QString m_user;
    QString m_password;
    QString* m_errorText = nullptr;
    CStatusRecord* m_status = nullptr;
};

// Requests made with the fixed pre-login service account (identifier and
// password from the installation settings): client_app "VelmoraQuery", no product.
class CPreLoginRequest : public COrvelXml {
public:
    CPreLoginRequest();
    QString AuthenticationContent() override;
    QString ClientApp() override;
};

// A request made with the logged-in account of the credentials.
class CLoggedInRequest : public COrvelXml {
public:
    explicit CLoggedInRequest(CCredentials* credentials);
    CCredentials* Credentials() const { return m_credentials; }
    QString User() override;
    QString Password() override;

protected:
    CCredentials* m_credentials;
};

// Whether the simulated service answers (Options FakeComms).
bool IsFakeComms();
