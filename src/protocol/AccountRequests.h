#pragma once
#include <QString>

#include "protocol/OrvelXml.h"

// The account requests: finding, logging in to, creating and registering an
// account, and changing or re-sending its password. Each keeps a pointer to the
// login credentials (which outlive it) where it needs them.

// The simulated service's fixed values for these kinds.
inline constexpr const char* kFakeRejectPassword = "badpass"; // AuthenticateSCID / ChangePassword refuse it
inline constexpr const char* kFakeRejectPin = "9999"; // ValidatePIN refuses it
inline constexpr const char* kFakeIssuedPassword = "welcome"; // CreateAccount hands it out
inline constexpr const char* kFakeScid = "lpnkAkpo"; // SCIDQuery's answer
inline constexpr const char* kFakeNewScid = "lpnkAKPO"; // CreateAccount's answer

// Finds the account identifier (SCID) of a mobile number and password.
class CSCIDQuery : public CPreLoginRequest {
public:
    explicit CSCIDQuery(CCredentials* credentials);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::SCIDQuery; }
    CCredentials* Credentials() const { return m_credentials; }

private:
    CCredentials* m_credentials;
};

// Logs in with the SCID and fetches the four service parameters.
class CAuthenticateSCID : public CLoggedInRequest {
public:
    explicit CAuthenticateSCID(CCredentials* credentials);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::AuthenticateSCID; }
    const QString& QueryPath() const { return m_path; }

private:
    QString m_path;
};

// Has the account's password sent to the handset.
class CResendPassword : public CPreLoginRequest {
public:
    explicit CResendPassword(const QString& mobile);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::ResendPassword; }
    const QString& Mobile() const { return m_mobile; }

private:
    QString m_mobile;
};

// Replaces the password with credentials.newPassword.
class CChangePassword : public CLoggedInRequest {
public:
    explicit CChangePassword(CCredentials* credentials);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString BuildRequest() override;
    QString AuthenticationAttributes(const QString& action) override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::ChangePassword; }
};

// Creates a new, empty account and receives its identifier and password.
class CCreateAccount : public COrvelXml {
public:
    explicit CCreateAccount(CCredentials* credentials);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString BuildRequest() override;
    QString AuthenticationContent() override;
    QString User() override;
    QString Password() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::CreateAccount; }
    CCredentials* Credentials() const { return m_credentials; }

private:
    CCredentials* m_credentials;
};

// Attaches the mobile number to the account; the service sends a PIN.
class CRegisterMSISDN : public CLoggedInRequest {
public:
    explicit CRegisterMSISDN(CCredentials* credentials);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString AuthenticationContent() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::RegisterMSISDN; }
};

// Completes the registration with the PIN from the handset.
class CValidatePIN : public CLoggedInRequest {
public:
    CValidatePIN(CCredentials* credentials, const QString& pin);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString AuthenticationContent() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::ValidatePIN; }
    const QString& Pin() const { return m_pin; }

private:
    QString m_pin;
};
