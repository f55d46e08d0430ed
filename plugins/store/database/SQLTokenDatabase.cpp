#include "database/SQLTokenDatabase.h"

#include "platform/Files.h"
#include "plugin/ZtpQString.h"
#include "protection/DatabaseKey.h"
#include "settings/PluginSettings.h"
#include "sql/StoreResult.h"

#include <ZEL/Crypto/CryptoExceptions.h>
#include <ZEL/Crypto/CryptoIds.h>
#include <ZEL/Crypto/Gavro_CryptoHash.h>
#include <ZelLogger/ZelLogger.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ZEL::Store {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFileMode = 0644;
// What SQLite keeps beside the file while it writes.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

void logStoreError(int number, const char* message) {
    ZelLogger::Logger::logError(kPluginLoggerName, std::to_string(number) + " " + message);
}

}  // namespace

SQLTokenDatabase::~SQLTokenDatabase() { dropStore(); }

void SQLTokenDatabase::dropStore() {
    // The store goes either way; a close that fails leaves the handle to the connection's
    // destructor, which closes it regardless.
    if (m_store) static_cast<void>(m_store->close());
    m_store.reset();
}

int SQLTokenDatabase::refresh() {
    try {
        m_path = storePath();
    } catch (const std::exception&) {
        m_path.clear();
    }
    if (m_path.isEmpty()) {
        logStoreError(kLogPathError, "Error retrieving Zel database path");
        return kDatabaseNotOpened;
    }
    const bool isNew = !QFileInfo::exists(m_path);
    if (isNew) {
        const mode_t folderMode = singleDatabaseSetting() ? kSharedFolderMode : kPrivateFolderMode;
        ZEL::Platform::makeFolders(QFileInfo(m_path).absolutePath(), folderMode);
    }
    int result = openStore();
    if (result == kStoreCorrupt) {
        logStoreError(kLogStoreError, "Error - Zel database corruption detected");
        result = recreate(true);
    } else if (result == kStoreAccessFailure) {
        logStoreError(kLogStoreError, "Error - Zel database access failure");
        return kDatabaseNotOpened;
    }
    if (result != kStoreOk) return kDatabaseNotOpened;
    if (isNew) setFilePermissions();
    return kDatabaseOk;
}

int SQLTokenDatabase::openStore() {
    SecretBytes rawKey;
    SecretBytes checksum;
    int result = kStoreFailure;
    try {
        bool newKeys = false;
        const int keyState = databaseKeyState();
        if (keyState == kStoreOk) {
            if (!getChecksum(checksum, kKeysInStore)) return kStoreFailure;
        } else if (keyState == kStoreNotFound) {
            if (!randomBytes(rawKey, kDatabaseKeyBytes) || !sha256Digest(rawKey, checksum)) {
                wipeBytes(rawKey);
                wipeBytes(checksum);
                return kStoreFailure;
            }
            newKeys = true;
        } else if (keyState == kStoreCorrupt || keyState == kStoreAccessFailure) {
            return keyState;  // a store that cannot be read is not a store without a key
        } else {
            return kStoreFailure;
        }
        if (checksum.empty()) {
            wipeBytes(rawKey);
            return kStoreFailure;
        }
        auto digest = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA256);
        digest->setData(checksum);
        dropStore();
        m_store = std::make_shared<TokenStore>(m_path.toUtf8().toStdString(), digest);
        result = m_store->open();
        if (result == kStoreOk && newKeys && !storeNewDatabaseKey(rawKey, checksum)) result = kStoreFailure;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        result = kStoreFailure;
    }
    wipeBytes(rawKey);
    wipeBytes(checksum);
    return result;
}

QString SQLTokenDatabase::asideName(const QString& path) {
    QString name = path + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(name); ++n) name = path + QStringLiteral(".corrupt.") + QString::number(n);
    return name;
}

int SQLTokenDatabase::recreate(bool removeFile) {
    // A file too corrupt to read its key from never got a store object; it is replaced all
    // the same.
    if (!m_store && !(removeFile && !m_path.isEmpty())) return kStoreFailure;
    if (removeFile) {
        dropStore();
        QFile file(m_path);
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        // Kept aside, never deleted: what it held may still be recovered. Its journal goes
        // with it, so that SQLite cannot roll it into the new file.
        const QString aside = asideName(m_path);
        if (!QFile::rename(m_path, aside)) return kStoreFailure;
        for (const char* suffix : kCompanionSuffixes) {
            const QString companion = m_path + QLatin1String(suffix);
            if (QFileInfo::exists(companion)) QFile::rename(companion, aside + QLatin1String(suffix));
        }
        const int result = openStore();
        setFilePermissions();
        return result;
    }
    const int deleted = m_store->deleteAllTokens();
    dropStore();
    const int result = openStore();
    return deleted != kStoreOk ? kStoreFailure : result;
}

int SQLTokenDatabase::wipe() {
    if (!m_store) return kStoreFailure;
    const int deleted = m_store->deleteAllTokens();
    dropStore();
    const int reopened = openStore();
    return deleted == kStoreOk && reopened == kStoreOk ? kDatabaseOk : kDatabaseFailure;
}

void SQLTokenDatabase::setFilePermissions() {
    if (m_path.isEmpty()) return;
    const mode_t mode = singleDatabaseSetting() ? kSharedFileMode : kPrivateFileMode;
    ::chmod(QFile::encodeName(m_path).constData(), mode);
}

int SQLTokenDatabase::addToken(std::shared_ptr<ZEL::Tavolix::Token> token) {
    if (!m_store || !token) return kDatabaseFailure;
    return m_store->addToken(token) == kStoreOk ? kDatabaseOk : kDatabaseFailure;
}

int SQLTokenDatabase::deleteToken(const QString& serial) {
    if (!m_store) return kDatabaseFailure;
    if (m_store->deleteToken(serial.toLatin1().toStdString()) != kStoreOk) return kDatabaseFailure;
    return m_store->connection()->changes() > 0 ? kDatabaseOk : kDatabaseFailure;
}

int SQLTokenDatabase::setLabel(const std::shared_ptr<ZEL::Tavolix::Token>& token, const QString& label) {
    if (!m_store || !token) return kDatabaseFailure;
    return m_store->setTokenLabel(token, label.toUtf8().toStdString()) == kStoreOk ? kDatabaseOk : kDatabaseFailure;
}

std::shared_ptr<TokenMap> SQLTokenDatabase::readAllTokens() {
    if (!m_store) return nullptr;
    std::shared_ptr<TokenList> tokens;
    std::vector<std::string> refused;
    const int result = m_store->loadTokens(tokens, &refused);
    if (result == kStoreMacMismatch) {
        logStoreError(kLogStoreError, "Error - Zel database MAC mismatch");
    } else if (result != kStoreOk) {
        return nullptr;
    }
    auto map = std::make_shared<TokenMap>();
    for (const auto& token : *tokens) map->insert(ZEL::Tavolix::ztpToQString(token->serialNumber()), token);
    return map;
}

}  // namespace ZEL::Store
