#include "provisioning/Provisioner.h"

#include "provisioning/ProvisionerDelegate128Bit.h"
#include "provisioning/ProvisionerDelegateCTKIP.h"

#include <QFile>
#include <QTextStream>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kTokenFileSuffixes[] = {".tvtid", ".db", ".tvt"};
constexpr const char* kReadableSuffix = ".tvtid";

// A token file's checks before any token is read: it exists, is named ".tvtid", opens, and
// its first line speaks of XML.
void checkTokenFile(const QString& source) {
    if (!QFile::exists(source)) throw ProvisionerException(kProvisionerNoSuchFile);
    if (!source.toLower().endsWith(QLatin1String(kReadableSuffix))) throw ProvisionerException(kProvisionerNoDelegate);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) throw ProvisionerException(kProvisionerUnreadable);
    QTextStream in(&file);
    const QString firstLine = in.readLine();
    if (firstLine.isNull()) throw ProvisionerException(kProvisionerUnreadable);
    if (!firstLine.contains(QLatin1String("xml"))) throw ProvisionerException(kProvisionerNotXml);
}

}  // namespace

bool isTokenFileName(const QString& source) {
    const QString lower = source.toLower();
    for (const char* suffix : kTokenFileSuffixes) {
        if (lower.endsWith(QLatin1String(suffix))) return true;
    }
    return false;
}

bool isHttpUrl(const QString& source) {
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

Provisioner::Provisioner(const QString& source, const QString& password, const OtpAlgorithmType& algorithm,
                         std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device)
    : m_source(source),
      m_password(password),
      m_algorithm(algorithm),
      m_tokenManager(std::move(tokenManager)),
      m_device(device) {
    if (isTokenFileName(source)) {
        checkTokenFile(source);
        Factory<ProvisionerDelegate, ProvisionerDelegate128Bit> factory;
        m_delegate = factory.create();
        if (!m_delegate) throw ProvisionerException(kProvisionerNoDelegate);
        m_mode = kProvisionerFileSource;
        return;
    }
    if (!isHttpUrl(source)) throw ProvisionerException(kProvisionerNotXml);
    Factory<ProvisionerDelegate, ProvisionerDelegateCTKIP> factory;
    m_delegate = factory.create();
    if (!m_delegate) throw ProvisionerException(kProvisionerNoDelegate);
    m_mode = kProvisionerCtkipSource;
}

ProvisionedTokens Provisioner::provision() {
    return m_delegate->provision(m_source, m_password.text(), m_algorithm, m_tokenManager, m_device);
}

}  // namespace ZEL::Tavolix
