#include "database/SQLTokenDatabase.h"

#include "database/StoreFile.h"

#include "platform/Files.h"
#include "plugin/ZtpQString.h"
#include "protection/DatabaseKey.h"
#include "schema/KeyValueMapper.h"
#include "schema/TokenMapper.h"
#include "settings/PluginSettings.h"
#include "sql/DatabaseConnection.h"
#include "sql/StoreResult.h"

#include <ZEL/Crypto/CryptoExceptions.h>
#include <ZEL/Crypto/CryptoIds.h>
#include <ZEL/Crypto/Gavro_CryptoHash.h>
#include <ZelLogger/ZelLogger.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace ZEL::Store {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFileMode = 0644;

void logStoreError(int number, const char* message) {
    ZelLogger::Logger::logError(kPluginLoggerName, std::to_string(number) + " " + message);
}

// A new store's first commit: its two tables, empty, in the order an opening makes them.
bool commitEmptyTables(const QString& path) {
    auto mappers = std::make_shared<MapperList>(
        MapperList{std::make_shared<KeyValueMapper>(), std::make_shared<TokenMapper>(nullptr)});
    DatabaseConnection connection(std::move(mappers), path.toUtf8().toStdString(), FileCreation::WhenMissing);
    return connection.open() == kStoreOk && connection.close() == kStoreOk;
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
    m_keptAside.clear();
    try {
        m_path = storePath();
    } catch (const std::exception&) {
        m_path.clear();
    }
    if (m_path.isEmpty()) {
        logStoreError(kLogPathError, "Error retrieving Zel database path");
        return kDatabaseNotOpened;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    const bool shared = singleDatabaseSetting();
    if (!QFileInfo::exists(folder)) ZEL::Platform::makeFolders(folder, shared ? kSharedFolderMode : kPrivateFolderMode);
    // A store that another user could have placed or may change is never used: its keys
    // and rows could be swapped under the owner, and a link could point the writes anywhere.
    if (!isSafePlace(folder, ZEL::Platform::PlaceKind::Folder, "store folder") ||
        !isSafePlace(m_path, ZEL::Platform::PlaceKind::File, "store file")) {
        return kDatabaseNotOpened;
    }
    NewStoreFile made;  // locked until the new store is filled
    const StoreResult result = openOrMake(made);
    if (result == kStoreCorrupt) {
        // The caller is told by this failure and the log says where the damaged store was
        // kept; the next open finds the new one. A store that another process made in its
        // place meanwhile is no damage of this process's: it is opened as it is.
        const StoreResult replaced = keepAsideAndRecreate();
        return m_keptAside.isEmpty() && replaced == kStoreOk ? kDatabaseOk : kDatabaseNotOpened;
    }
    if (result == kStoreAccessFailure) {
        logStoreError(kLogStoreError, "Error - Zel database access failure");
        return kDatabaseNotOpened;
    }
    return result == kStoreOk ? kDatabaseOk : kDatabaseNotOpened;
}

bool SQLTokenDatabase::isSafePlace(const QString& path, ZEL::Platform::PlaceKind kind, const char* what) {
    // Folders may be root's (a machine-wide data folder); the file is always the user's own.
    const QString reason =
        ZEL::Platform::unsafePlaceReason(path, kind, kind == ZEL::Platform::PlaceKind::Folder);
    if (reason.isEmpty()) return true;
    logStoreError(kLogStoreError, ("Error - Zel database refused: the " + std::string(what) + " " +
                                   QFile::encodeName(path).toStdString() + " " + reason.toStdString())
                                      .c_str());
    return false;
}

mode_t SQLTokenDatabase::storeFileMode() { return singleDatabaseSetting() ? kSharedFileMode : kPrivateFileMode; }

StoreResult SQLTokenDatabase::openOrMake(NewStoreFile& made) {
    m_file.reset();
    const QFileInfo place(m_path);
    StoreFileState state = StoreFileState::Unreadable;
    if (place.exists() || place.isSymLink()) {
        state = examineStoreFile(m_path, &m_file);
    } else {
        // A missing store is made without a word.
        if (!made.make(m_path, storeFileMode(), commitEmptyTables)) return kStoreAccessFailure;
        if (made.made()) {
            // Nobody renames the store while its maker holds it.
            m_file.reset(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            state = m_file.get() >= 0 ? StoreFileState::Readable : StoreFileState::Unreadable;
        } else {
            state = examineStoreFile(m_path, &m_file);  // made by another process meanwhile
        }
    }
    switch (state) {
    case StoreFileState::Readable: break;
    case StoreFileState::Damaged: return kStoreCorrupt;
    case StoreFileState::Busy:
    case StoreFileState::Unreadable: return kStoreAccessFailure;
    }
    const StoreResult opened = openStore();
    // The file examined is the one the connection opened only while the name still leads to
    // it; a store set aside in between is not this one.
    if (opened == kStoreOk && !storeNameLeadsTo(m_path, m_file.get())) {
        dropStore();
        return kStoreAccessFailure;
    }
    return opened;
}

StoreResult SQLTokenDatabase::openStore() {
    SecretBytes rawKey;
    SecretBytes checksum;
    StoreResult result = kStoreFailure;
    try {
        bool newKeys = false;
        const StoreResult keyState = databaseKeyState();
        if (keyState == kStoreOk) {
            if (!getChecksum(checksum, kKeysInStore)) return kStoreFailure;
        } else if (keyState == kStoreNotFound) {
            if (!randomBytes(rawKey, kDatabaseKeyBytes) || !sha256Digest(rawKey, checksum)) return kStoreFailure;
            newKeys = true;
        } else if (keyState == kStoreCorrupt || keyState == kStoreAccessFailure) {
            return keyState;  // a store that cannot be read is not a store without a key
        } else {
            return kStoreFailure;
        }
        if (checksum.empty()) return kStoreFailure;
        auto digest = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA256);
        digest->setData(checksum);
        dropStore();
        m_store = std::make_shared<TokenStore>(m_path.toUtf8().toStdString(), digest, FileCreation::Never);
        result = m_store->open();
        if (result == kStoreOk && newKeys && !storeNewDatabaseKey(rawKey, checksum)) result = kStoreFailure;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        result = kStoreFailure;
    }
    return result;
}

QString SQLTokenDatabase::asideName(const QString& path) {
    QString name = path + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(name); ++n) name = path + QStringLiteral(".corrupt.") + QString::number(n);
    return name;
}

StoreResult SQLTokenDatabase::recreate(bool removeFile) {
    // A file too corrupt to read its key from never got a store object; it is replaced all
    // the same.
    if (!m_store && !(removeFile && !m_path.isEmpty())) return kStoreFailure;
    if (removeFile) {
        dropStore();
        // Kept aside, never deleted: what it held may still be recovered.
        QString aside;
        const AsideResult kept = keepStoreFileAside(m_path, m_file.get(), asideName, &aside);
        const int error = errno;
        if (kept != AsideResult::Replaced) logStoreError(kLogStoreError, "Error - Zel database corruption detected");
        if (kept == AsideResult::Failed) {
            logStoreError(kLogStoreError, ("Error - the damaged Zel database could not be kept as " +
                                           QFile::encodeName(aside).toStdString() + ": " + std::strerror(error))
                                              .c_str());
            return kStoreFailure;
        }
        if (kept == AsideResult::KeptAside) {
            m_keptAside = aside;
            logStoreError(
                kLogStoreError,
                ("Error - the damaged Zel database was kept as " + QFile::encodeName(aside).toStdString()).c_str());
        }
        NewStoreFile made;  // locked until the new store is filled
        return openOrMake(made);
    }
    const StoreResult deleted = m_store->deleteAllTokens();
    dropStore();
    const StoreResult result = openStore();
    return deleted != kStoreOk ? kStoreFailure : result;
}

StoreResult SQLTokenDatabase::keepAsideAndRecreate() {
    m_keptAside.clear();
    return recreate(true);
}

int SQLTokenDatabase::wipe() {
    if (!m_store) return kDatabaseFailure;
    const StoreResult deleted = m_store->deleteAllTokens();
    dropStore();
    const StoreResult reopened = openStore();
    return deleted == kStoreOk && reopened == kStoreOk ? kDatabaseOk : kDatabaseFailure;
}

int SQLTokenDatabase::addToken(std::shared_ptr<ZEL::Tavolix::Token> token) {
    if (!m_store || !token) return kDatabaseFailure;
    const QString serial = ZEL::Tavolix::ztpToQString(token->serialNumber());
    if (!m_refused.contains(serial)) return m_store->addToken(token) == kStoreOk ? kDatabaseOk : kDatabaseFailure;
    // The row its MAC refused is replaced: deleted and written anew in one transaction.
    if (m_store->open() != kStoreOk) return kDatabaseFailure;
    const StoreResult result = inTransaction(*m_store->connection(), [&] {
        const StoreResult deleted = m_store->deleteToken(serial.toUtf8().toStdString());
        return deleted != kStoreOk ? deleted : m_store->addToken(token);
    });
    if (result != kStoreOk) return kDatabaseFailure;
    m_refused.remove(serial);
    return kDatabaseOk;
}

// Serial numbers are UTF-8 in the store, as they are written and listed.
int SQLTokenDatabase::deleteToken(const QString& serial) {
    if (!m_store) return kDatabaseFailure;
    if (m_store->deleteToken(serial.toUtf8().toStdString()) != kStoreOk) return kDatabaseFailure;
    if (m_store->connection()->changes() <= 0) return kDatabaseFailure;
    m_refused.remove(serial);
    return kDatabaseOk;
}

bool SQLTokenDatabase::holdsRefusedRow(const QString& serial) const { return m_refused.contains(serial); }

int SQLTokenDatabase::setLabel(const std::shared_ptr<ZEL::Tavolix::Token>& token, const QString& label) {
    if (!m_store || !token) return kDatabaseFailure;
    return m_store->setTokenLabel(token, label.toUtf8().toStdString()) == kStoreOk ? kDatabaseOk : kDatabaseFailure;
}

std::shared_ptr<TokenMap> SQLTokenDatabase::readAllTokens() {
    if (!m_store) return nullptr;
    std::shared_ptr<TokenList> tokens;
    std::vector<std::string> refused;
    const StoreResult result = m_store->loadTokens(tokens, &refused);
    if (result == kStoreMacMismatch) {
        logStoreError(kLogStoreError, "Error - Zel database MAC mismatch");
    } else if (result == kStoreCorrupt) {
        // Damage past the pages read at opening (a truncated file): never an empty list
        // that looks like success. Where another process set the file aside first, the store
        // it made is opened for the next reading.
        static_cast<void>(keepAsideAndRecreate());  // no list either way; the log tells the rest
        return nullptr;
    } else if (result != kStoreOk) {
        return nullptr;
    }
    m_refused.clear();
    for (const std::string& serial : refused) m_refused.insert(QString::fromStdString(serial));
    auto map = std::make_shared<TokenMap>();
    for (const auto& token : *tokens) map->insert(ZEL::Tavolix::ztpToQString(token->serialNumber()), token);
    return map;
}

}  // namespace ZEL::Store
