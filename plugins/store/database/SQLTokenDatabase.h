#pragma once

// The plug-in's token database: finds and prepares the store file, obtains the database key
// and the checksum key, opens the token store with the row-MAC digest, keeps a corrupt store
// aside and makes a new one, and loads the tokens. Store errors are logged under
// "Zel Plugin" and never shown.

#include "database/EngineBases.h"
#include "database/StoreFile.h"
#include "database/TokenStore.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

namespace ZEL::Store {

using TokenMap = QMap<QString, std::shared_ptr<ZEL::Tavolix::Token>>;

inline constexpr int kDatabaseOk = 0;
inline constexpr int kDatabaseFailure = 1;
inline constexpr int kDatabaseNotOpened = 26;  // refresh: the store was not opened
inline constexpr int kLogStoreError = 26;      // the number of store error lines
inline constexpr int kLogPathError = 29;       // the number of the path error line

class SQLTokenDatabase : public TokenDatabaseBase {
public:
    SQLTokenDatabase() = default;
    ~SQLTokenDatabase() override;

    // Opens the store: 0 or 26.
    [[nodiscard]] int refresh() override;
    // 0 when the store added the token, else 1. A row of the same serial that its MAC
    // refused at the last reading is replaced.
    [[nodiscard]] int addToken(std::shared_ptr<ZEL::Tavolix::Token> token) override;
    // 0 when the serial's row was deleted; 1 on failure, without a store, or with no such row.
    // A row its MAC refused can be deleted too.
    [[nodiscard]] int deleteToken(const QString& serial) override;
    // Whether the last reading refused the serial's row by its MAC (the row stays in the file
    // until it is deleted or replaced).
    bool holdsRefusedRow(const QString& serial) const;
    [[nodiscard]] int setLabel(const std::shared_ptr<ZEL::Tavolix::Token>& token, const QString& label);

    // A new map of every token whose row's MAC matches, by serial number; null without a
    // store or when the tokens cannot be read. Rows whose MAC does not match are refused
    // and logged; they stay in the file.
    std::shared_ptr<TokenMap> readAllTokens();
    // removeFile: the file last examined or opened (and its journal) is kept aside under a new
    // name and a new store made in its place; where another process did so first, the store
    // that stands there now is opened instead. Otherwise every token row is deleted and the
    // store reopened.
    [[nodiscard]] StoreResult recreate(bool removeFile);
    // Every token row deleted and the store reopened: 0, or 1 when either failed.
    [[nodiscard]] int wipe();

    QString path() const { return m_path; }
    // Where the last refresh or reading kept a damaged store it found (a new one made in its
    // place); empty when it found none.
    QString keptAside() const { return m_keptAside; }
    std::shared_ptr<TokenStore> store() const { return m_store; }

    // The name a corrupt store is kept under: the path, ".corrupt", and a number when that
    // name is taken.
    static QString asideName(const QString& path);

private:
    [[nodiscard]] StoreResult openStore();
    void dropStore();
    // Logs the corruption, keeps the file aside, makes a new store and logs where the old
    // one was kept. Where another process kept it aside first, nothing is logged and the store
    // that stands there now is opened (keptAside() stays empty).
    [[nodiscard]] StoreResult keepAsideAndRecreate();
    // A store file is read and written by its owner only, and readable by others (never
    // writable) for a shared store.
    static mode_t storeFileMode();
    // Opens the store file once it is seen to be a database, or makes it (whole, under the
    // lock `made` then holds) where there is none. A file cut short, empty included, is
    // corrupt, never a new store. The file examined is kept (m_file), the one a judgement of
    // damage is about.
    [[nodiscard]] StoreResult openOrMake(NewStoreFile& made);
    static bool isSafePlace(const QString& path, ZEL::Platform::PlaceKind kind, const char* what);

    std::shared_ptr<TokenStore> m_store;
    // The store file as last examined, which the store's connection opened: what a judgement
    // of damage is about, and the only file ever set aside for it.
    ZEL::Platform::Descriptor m_file;
    QString m_path;
    QString m_keptAside;
    QSet<QString> m_refused;
};

}  // namespace ZEL::Store
