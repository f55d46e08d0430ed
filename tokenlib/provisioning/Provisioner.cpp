#include "provisioning/Provisioner.h"

#include "provisioning/ProvisionerDelegate128Bit.h"
#include "provisioning/ProvisionerDelegateCTKIP.h"
#include "provisioning/ProvisionerDelegateStandard.h"

#include "engine/policy/SettingsStores.h"
#include "tokenfile/TknFileImage.h"

#include <ZelLogger/ZelLogger.h>

#include <QFile>

#include <algorithm>
#include <optional>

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

bool mayBeStandardSource(const QString& source) {
    return standardLinkSource(source).has_value() || (!isTokenFileName(source) && !isHttpUrl(source));
}

Provisioner::Provisioner(const QString& source, const QString& password, const OtpAlgorithmType& algorithm,
                         std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device)
    : m_source(source),
      m_password(password),
      m_algorithm(algorithm),
      m_tokenManager(std::move(tokenManager)),
      m_device(device) {
    // A link comes first: its text may end like a token file's name.
    if (std::optional<StandardSource> link = standardLinkSource(source)) {
        m_delegate = std::make_unique<ProvisionerDelegateStandard>(std::move(*link));
        m_mode = kProvisionerStandardSource;
        m_source = QString();  // the link holds a secret: the caller's copy stays the last, to be wiped
        return;
    }
    if (isTokenFileName(source)) {
        checkTokenFile(source);
        Factory<ProvisionerDelegate, ProvisionerDelegate128Bit> factory;
        m_delegate = factory.create();
        if (!m_delegate) throw ProvisionerException(kProvisionerNoDelegate);
        m_mode = kProvisionerFileSource;
        return;
    }
    if (!isHttpUrl(source)) {
        // A picture or a text of links, judged by its bytes; anything else is refused as a
        // source of no known kind always was.
        m_delegate = std::make_unique<ProvisionerDelegateStandard>(standardFileSource(source));
        m_mode = kProvisionerStandardSource;
        return;
    }
    Factory<ProvisionerDelegate, ProvisionerDelegateCTKIP> factory;
    m_delegate = factory.create();
    if (!m_delegate) throw ProvisionerException(kProvisionerNoDelegate);
    m_mode = kProvisionerCtkipSource;
}

ProvisionedTokens Provisioner::provision() {
    return m_delegate->provision(m_source, m_password.text(), m_algorithm, m_tokenManager, m_device);
}

}  // namespace ZEL::Tavolix
