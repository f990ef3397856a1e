#pragma once
#include <QString>
#include <QTemporaryDir>

// A test CA and server certificates made with the openssl command in a temporary folder.
class CTestCertificates {
public:
    // False with Error() when openssl is missing or fails.
    bool Generate();
    QString Error() const { return m_error; }

    QString caFile; // the test CA (trust it through the setting ExtraCAFile)
    QString serverCert; // for localhost and 127.0.0.1, signed by the test CA
    QString serverKey;
    QString otherHostCert; // for other.invalid only, signed by the test CA
    QString otherHostKey;
    QString expiredCert; // for localhost, signed by the test CA, expired a day ago
    QString expiredKey;
    QString selfSignedCert; // for localhost, signed by nobody anyone trusts
    QString selfSignedKey;

private:
    bool Run(const QStringList& args);
    QTemporaryDir m_dir;
    QString m_error;
};
