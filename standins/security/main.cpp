// Stand-in for macOS's security tool: add-trusted-cert records a certificate's trust beside the
// keychain, in "<keychain>.trust", one SHA-256 fingerprint (lower-case hex) per line.
#include "InstallationLayout.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace {

// Bad command lines return this status, while a well-formed request that cannot be carried out
// returns failureStatus.
constexpr int usageStatus = 2;
constexpr int failureStatus = 1;

void complain(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

int usage() {
    complain(QStringLiteral(
        "Usage: add-trusted-cert [-d] [-r resultType] [-p policy] [-a appPath] [-s policyString] "
        "[-e allowedError] [-u keyUsage] [-k keychain] [-i settingsFileIn] [-o settingsFileOut] certFile\n"
        "    -d                  Add to admin cert store; default is user\n"
        "    -r resultType       resultType = trustRoot|trustAsRoot|deny|unspecified; default is trustRoot\n"
        "    -p policy           Specify policy constraint (ssl, smime, codeSign, IPSec, basic, swUpdate, "
        "pkgSign, eap, macappstore, appleID, timestamping)\n"
        "    -k keychain         Specify keychain to which cert is added\n"
        "        Add trusted certificate(s)."));
    return usageStatus;
}

// Lets unique_ptr release certificates through OpenSSL, which allocated them; a plain delete would
// be wrong for an X509.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// DER first, then PEM, as the real tool accepts either.
std::unique_ptr<X509, X509Deleter> parseCertificate(const QByteArray& bytes) {
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.constData());
    // d2i_X509 moves der past the bytes it consumed, which the next check uses to see whether
    // anything is left over.
    X509* certificate = d2i_X509(nullptr, &der, bytes.size());
    // DER counts only if it fills the whole input. If a certificate takes 900 of 901 bytes, der
    // stops one short of the end and the input is tried as PEM instead.
    if (certificate && der == reinterpret_cast<const unsigned char*>(bytes.constData()) + bytes.size())
        return std::unique_ptr<X509, X509Deleter>(certificate);
    // Reached with null when the DER parse failed, which X509_free accepts, or with a certificate
    // that had bytes after it.
    X509_free(certificate);
    // The BIO reads straight from the byte array without copying, so bytes has to outlive it. Only
    // the first certificate in a PEM file is taken, and null comes back if there is none.
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(bytes.constData(), int(bytes.size())),
                                                    &BIO_free);
    return std::unique_ptr<X509, X509Deleter>(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
}

// SHA-256 gives 32 bytes, so the result is 64 hex digits; toHex writes them in lower case, the
// form the trust file is compared in.
QByteArray fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

// Reads the whole command line before touching a file, so a usage error leaves the trust list
// unchanged. The argument list is taken by value because the loop consumes it.
int addTrustedCert(QStringList arguments) {
    const QStringList resultTypes{QStringLiteral("trustRoot"), QStringLiteral("trustAsRoot"),
                                  QStringLiteral("deny"), QStringLiteral("unspecified")};
    const QStringList policies{
        QStringLiteral("ssl"),     QStringLiteral("smime"),       QStringLiteral("codeSign"),
        QStringLiteral("IPSec"),   QStringLiteral("basic"),       QStringLiteral("swUpdate"),
        QStringLiteral("pkgSign"), QStringLiteral("eap"),         QStringLiteral("macappstore"),
        QStringLiteral("appleID"), QStringLiteral("timestamping")};
    QString keychain;
    QString certificatePath;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == u"-d")
            continue;
        // These options take the next argument as their value, even one that starts with a dash.
        // Running out of arguments is a usage error.
        if (argument == u"-r" || argument == u"-p" || argument == u"-k") {
            if (arguments.isEmpty())
                return usage();
            const QString value = arguments.takeFirst();
            if (argument == u"-r" && !resultTypes.contains(value))
                return usage();
            if (argument == u"-p" && !policies.contains(value))
                return usage();
            if (argument == u"-k")
                keychain = value;
            continue;
        }
        // Anything with a leading dash that was not handled above stops here, and so does a second
        // certificate path.
        if (argument.startsWith(u'-') || !certificatePath.isEmpty())
            return usage();
        certificatePath = argument;
    }
    if (certificatePath.isEmpty())
        return usage();
    // Also applies when -k was given an empty value.
    if (keychain.isEmpty())
        keychain = InstallationLayout::currentUser().loginKeychain();

    QFile file(certificatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        complain(QStringLiteral("Error reading file %1").arg(certificatePath));
        return failureStatus;
    }
    const auto certificate = parseCertificate(file.readAll());
    if (!certificate) {
        complain(QStringLiteral("SecCertificateCreateFromData: Unknown format in import."));
        return failureStatus;
    }
    // Tests the folder that holds the keychain, not the keychain itself: for
    // "/tmp/a/login.keychain" only "/tmp/a" has to exist. The trust file is created in that
    // folder.
    if (!QFileInfo(QFileInfo(keychain).absolutePath()).isDir()) {
        complain(
            QStringLiteral("SecTrustSettingsSetTrustSettings: The specified keychain could not be found."));
        return failureStatus;
    }

    const QString trustPath = keychain + QStringLiteral(".trust");
    QByteArray recorded;
    // A trust file that cannot be opened leaves the list empty, which is the normal case for the
    // first certificate.
    if (QFile existing(trustPath); existing.open(QIODevice::ReadOnly))
        recorded = existing.readAll();
    const QByteArray line = fingerprint(certificate.get());
    // Whole lines are compared, so adding the same certificate again succeeds without writing, and
    // its fingerprint is listed once.
    if (recorded.split('\n').contains(line))
        return 0;
    // Without this, a last line lacking its newline would run into the new one: "aa" and "bb"
    // would become the single entry "aabb".
    if (!recorded.isEmpty() && !recorded.endsWith('\n'))
        recorded += '\n';
    recorded += line + '\n';
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed or short
    // write leaves the previous list intact.
    QSaveFile trust(trustPath);
    if (!trust.open(QIODevice::WriteOnly) || trust.write(recorded) != recorded.size() || !trust.commit()) {
        complain(QStringLiteral("SecTrustSettingsSetTrustSettings: %1").arg(trust.errorString()));
        return failureStatus;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.isEmpty()) {
        complain(QStringLiteral("Usage: security [-h] [-i] [-l] [-p prompt] [-q] [-v] [command] [opt ...]"));
        return usageStatus;
    }
    // The command has to come first; options ahead of it are reported as an unknown command.
    const QString command = arguments.takeFirst();
    if (command != u"add-trusted-cert") {
        complain(QStringLiteral("security: unknown command \"%1\"").arg(command));
        return usageStatus;
    }
    return addTrustedCert(arguments);
}
