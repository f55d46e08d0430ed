/*
 * Probes a server's certificate, remembers the one certificate the user approved, and puts that
 * approval and a stop flag into the process's HTTP settings. The settings hold pointers to two
 * functions here that read shared state: the approved PEM under a mutex and the flag as an atomic,
 * so threads may set and read them at the same time. A new approval replaces the previous one.
 */
#include "import/ServerCertificateCheck.h"

#include "osservice/LinuxHttpService.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "provisioning/ProvisioningTransport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMutex>
#include <QSslCertificate>

#include <atomic>

namespace ZEL::Tavolix {

namespace {

struct Approval {
    QMutex mutex;
    std::string pem;
};

Approval& approval() {
    static Approval held;
    return held;
}

std::atomic<bool> g_exchangesAbandoned{false};

bool exchangesAbandoned() { return g_exchangesAbandoned.load(); }

bool isApproved(const OSService::ServerCertificate& certificate) {
    // An empty PEM means that nothing is approved. Without that test a certificate with empty PEM
    // text would match the cleared state.
    QMutexLocker lock(&approval().mutex);
    return !approval().pem.empty() && approval().pem == certificate.pem;
}

QString utcText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QObject::tr("unknown");
}

}  // namespace

ServerCertificateTrust checkServerCertificate(const QString& url, OSService::ServerCertificate& certificate) {
    OSService::Linux_HttpService service(url.toStdString(), provisioningTransportSettings());
    if (service.open() != 0) return ServerCertificateTrust::Failed;
    switch (service.checkServer(certificate)) {
        case OSService::Linux_HttpService::ServerTrust::Trusted: return ServerCertificateTrust::Trusted;
        case OSService::Linux_HttpService::ServerTrust::UnknownAuthority:
            return ServerCertificateTrust::UnknownAuthority;
        case OSService::Linux_HttpService::ServerTrust::Failed: break;
    }
    return ServerCertificateTrust::Failed;
}

void installDesktopCertificatePrompt() {
    // Starts from the settings in force, so that only the two callbacks change and the rest is
    // written back as it was.
    OSService::HttpTransportSettings settings = OSService::processHttpSettings();
    settings.certificatePrompt = &isApproved;
    settings.abandoned = &exchangesAbandoned;
    OSService::setProcessHttpSettings(std::move(settings));
}

void abandonServerExchanges(bool abandon) { g_exchangesAbandoned = abandon; }

void approveServerCertificate(const std::string& pem) {
    QMutexLocker lock(&approval().mutex);
    approval().pem = pem;
}

void clearApprovedServerCertificate() { approveServerCertificate({}); }

QString describeServerCertificate(const OSService::ServerCertificate& certificate) {
    const QList<QSslCertificate> parsed = QSslCertificate::fromData(QByteArray::fromStdString(certificate.pem));
    // Text that does not parse gives an empty list; a null certificate is used then, and its
    // invalid dates read "unknown" in the question.
    const QSslCertificate cert = parsed.isEmpty() ? QSslCertificate() : parsed.first();
    const QString fingerprint =
        QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    return QObject::tr("The certificate of the server %1 is not from a trusted authority.\n\n"
                       "Subject: %2\nIssuer: %3\nValid from %4 to %5\nSHA-256 fingerprint: %6\n\n"
                       "Trust this certificate for this import only?")
        .arg(QString::fromStdString(certificate.host), QString::fromStdString(certificate.subject),
             QString::fromStdString(certificate.issuer), utcText(cert.effectiveDate()), utcText(cert.expiryDate()),
             fingerprint);
}

}  // namespace ZEL::Tavolix
