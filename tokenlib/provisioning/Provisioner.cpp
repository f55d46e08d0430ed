#include "provisioning/Provisioner.h"

#include "provisioning/ProvisionerDelegate128Bit.h"
#include "provisioning/ProvisionerDelegateCTKIP.h"

#include "engine/policy/SettingsStores.h"
#include "tokenfile/TknFileImage.h"

#include <ZelLogger/ZelLogger.h>

#include <QFile>

#include <algorithm>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kTokenFileSuffixes[] = {".tvtid", ".db", ".tvt"};
constexpr const char* kReadableSuffix = ".tvtid";

// A token file's checks before any token is read: it exists, is named ".tvtid", is a regular
// file within the size a token file may have, and its first line speaks of XML. The file is
// read by the token file library's reader, which never waits on a pipe nor reads a device.
void checkTokenFile(const QString& source) {
    if (!QFile::exists(source)) throw ProvisionerException(kProvisionerNoSuchFile);
    if (!source.toLower().endsWith(QLatin1String(kReadableSuffix))) throw ProvisionerException(kProvisionerNoDelegate);
    ZEL::SecretBytes bytes;
    const TknFileRead read = TknReadRegularFile(QFile::encodeName(source).constData(), kTknMostFileBytes, bytes);
    if (read != TknFileRead::Read) {
        ZelLogger::Logger::logError(kLibraryCategory, "Token file refused: " + QFile::encodeName(source).toStdString() +
                                                          " " + TknFileReadProblem(read));
        throw ProvisionerException(kProvisionerUnreadable);
    }
    if (bytes.empty()) throw ProvisionerException(kProvisionerUnreadable);
    const auto end = std::find(bytes.begin(), bytes.end(), static_cast<std::uint8_t>('\n'));
    const QString firstLine = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), end - bytes.begin());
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
