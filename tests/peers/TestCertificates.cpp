/*
 * Makes short-lived certificates for HTTPS tests: a CA, a good server certificate, and others with
 * a wrong host name, a past end date or no trusted issuer. Generate writes the extension files,
 * fills in the public paths and then has Run call openssl step by step, later steps reading files
 * that earlier ones left in the temporary folder. That folder is removed with the object, so it
 * must outlive the use of the files.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

#include "PeerUtil.h"

// Relative file names in args resolve in the temporary folder. The output channels are merged so
// that m_error carries openssl's own message. A step fails on a crash, a non-zero exit code or
// after 30 seconds.
bool CTestCertificates::Run(const QStringList& args) {
    const QString openssl = FindPeerProgram(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        m_error = QStringLiteral("openssl is not installed (scripts/install-deps installs it)");
        return false;
    }
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(openssl, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool CTestCertificates::Generate() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const auto path = [this](const char* name) { return m_dir.filePath(QLatin1String(name)); };
    // -nodes leaves the keys unencrypted, so no step stops to ask for a passphrase.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    {
        // The block closes both files, which flushes them before openssl reads them.
        QFile ext(path("server.ext"));
        QFile other(path("other.ext"));
        if (!ext.open(QIODevice::WriteOnly) || !other.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the extension files");
            return false;
        }
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        other.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                    "subjectAltName=DNS:other.invalid\n");
    }
    caFile = path("ca.crt");
    serverCert = path("server.crt");
    serverKey = path("server.key");
    otherHostCert = path("other.crt");
    otherHostKey = path("other.key");
    expiredCert = path("expired.crt");
    // The expired certificate is made from the same request as server.crt and so shares its key.
    expiredKey = path("server.key");
    selfSignedCert = path("self.crt");
    selfSignedKey = path("self.key");
    // The && chain stops at the first failure, with its text in m_error. The CA must come first,
    // and each request before its signing. With -days -1 the validity ends a day before now.
    return Run(QStringList{"req", "-x509"} + ec +
               QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "3", "-subj", "/CN=Quillo Test CA",
                           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"}) &&
           Run(QStringList{"req"} + ec +
               QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}) &&
           Run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.crt", "-days", "3", "-extfile", "server.ext"}) &&
           Run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "expired.crt", "-days", "-1", "-extfile", "server.ext"}) &&
           Run(QStringList{"req"} + ec +
               QStringList{"-keyout", "other.key", "-out", "other.csr", "-subj", "/CN=other.invalid"}) &&
           Run({"x509", "-req", "-in", "other.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "other.crt", "-days", "3", "-extfile", "other.ext"}) &&
           Run(QStringList{"req", "-x509"} + ec +
               QStringList{"-keyout", "self.key", "-out", "self.crt", "-days", "3", "-subj", "/CN=localhost", "-addext",
                           "subjectAltName=DNS:localhost,IP:127.0.0.1"});
}
