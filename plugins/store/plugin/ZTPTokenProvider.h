#pragma once

// marlstone's token provider: the engine's view of the software tokens kept in this
// computer's store. It lists them, computes their codes, adds, deletes and relabels them,
// and opens the store with the device password, asking for it through the password dialogs.
// One provider serves the whole process (plugin/PluginLifecycle.h). Every operation answers
// a small result code and keeps a last error that lastErrorText reports.

#include "database/LastCalculation.h"
#include "database/PluginTokenManager.h"
#include "plugin/PasswordPrompter.h"
#include "plugin/PluginWaits.h"
#include "plugin/TokenRefreshThread.h"
#include "plugin/TimeProvider.h"
#include "plugin/TokenProvider.h"
#include "protection/DatabaseKey.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace ZEL::Store {

// Results of the provider's operations: the interface's shared ones, and the store's own.
inline constexpr int kProviderOk = Tavolix::kZtpSuccess;
inline constexpr int kProviderNotLoggedIn = 1;
inline constexpr int kProviderCancelled = 2;  // login dialog cancelled; old password wrong
inline constexpr int kProviderStoreFull = Tavolix::kZtpDeviceFull;
inline constexpr int kProviderNoSeedTransport = Tavolix::kZtpNotAvailable;
inline constexpr int kProviderAlgorithmRefused = 7;
inline constexpr int kProviderDuplicateSerial = 8;
inline constexpr int kProviderNoSuchSerial = 9;
inline constexpr int kProviderFailure = Tavolix::kZtpFailed;
inline constexpr int kProviderStoreWiped = Tavolix::kZtpProtectionWiped;
inline constexpr int kProviderDuplicateToken = Tavolix::kZtpDuplicateToken;  // a standard token already stored

inline constexpr int kMaxStoredTokens = 5000;
inline constexpr int kSeedBytes = 16;
inline constexpr int kMaxDevicePasswordLength = 20;
// A last error text this long or longer (in UTF-8 bytes) is not handed out.
inline constexpr int kLastErrorTextLimit = 256;

// What the provider is built with besides the engine's callback and time: the dialogs and
// the two waits. Empty members take the product's own.
struct ProviderSeams {
    std::function<std::unique_ptr<PasswordPrompter>()> makePrompter;
    std::function<std::shared_ptr<RefreshWakes>()> makeWakes;  // one per provider
    std::shared_ptr<PasswordPause> pause;
};

// The plug-in-wide lock: every export but the version and allocator ones, and every locked
// provider operation, hold it for their whole run.
QMutex& pluginMutex();

class ZTPTokenProvider final : public ZEL::Tavolix::IZelTokenProvider {
public:
    // Opens the store; throws std::runtime_error when there is none and none can be made. A
    // store found damaged, kept aside and made anew does not throw, nor does one that is there
    // but cannot be opened or kept aside: the provider is made and refuses to open, so the
    // caller hears of it (see open).
    ZTPTokenProvider(ZEL::IZelCallback* callback, ZEL::Tavolix::ITimeProviderLoader* loader,
                     const ProviderSeams& seams = {});
    ~ZTPTokenProvider() override;
    ZTPTokenProvider(const ZTPTokenProvider&) = delete;
    ZTPTokenProvider& operator=(const ZTPTokenProvider&) = delete;

    ZEL::Tavolix::ZelTokenData* first() override;
    ZEL::Tavolix::ZelTokenData* next() override;
    bool isDone() override;
    ZEL::Tavolix::ZelTokenData* current() override;

    [[nodiscard]] int activate() override { return kProviderOk; }
    [[nodiscard]] int deactivate() override { return kProviderFailure; }
    // 0; 12 (kZtpStoreDamaged) in either mode when the store was found damaged as this provider
    // was made, with the name it was kept under as the error text, or when it could not be
    // opened or kept aside, with its path.
    [[nodiscard]] int open(int mode) override;
    // Logs out (see logout).
    void close() override;
    [[nodiscard]] int tokenCount(std::size_t* count) override;
    [[nodiscard]] int getTokenCode(const ZEL::Tavolix::ZtpBytes& serial, const ZEL::Tavolix::ZtpBytes& pin, int* secondsRemaining,
                     ZEL::Tavolix::ZtpBytes* code, bool next) override;
    [[nodiscard]] int addToken(ZEL::Tavolix::ZelTokenImportData* token) override;
    [[nodiscard]] int deleteToken(const ZEL::Tavolix::ZtpBytes& serial) override;
    void lastErrorText(ZEL::Tavolix::ZtpLastError* out) override;
    [[nodiscard]] int login() override;
    // Ends the login; the codes kept from the last calculation go with it.
    void logout() override;
    [[nodiscard]] int changeDeviceProtection() override;
    void* context() override { return nullptr; }
    [[nodiscard]] int seedTransportKey(ZEL::Tavolix::ZtpBytes* /*key*/) override { return kProviderNoSeedTransport; }
    [[nodiscard]] int setTokenLabel(const ZEL::Tavolix::ZtpBytes& serial, const ZEL::Tavolix::ZtpBytes& label) override;
    // Re-protects the store's key from the old device password to the new one; not locked by
    // itself (changeDeviceProtection calls it under the lock).
    [[nodiscard]] virtual int changePassword(const QString& oldPassword, const QString& newPassword);

    // The digest of the device password last entered; carried over when the provider is
    // made anew after a migration.
    SecureBuffer passwordBuffer() const;
    void setPasswordBuffer(const SecureBuffer& buffer);
    bool loggedIn() const { return m_loggedIn; }
    // False when the store is there but could not be opened or kept aside (see open).
    bool storeOpened() const { return m_unopenedStore.isEmpty(); }
    TokenRefreshThread& refreshThread() { return m_refresh; }

private:
    // Throws when nothing stands at the store's path; else keeps the path, so that open refuses.
    void refuseUnopenedStore(const QString& path);
    ZEL::Tavolix::ZelTokenData* currentLocked();
    [[nodiscard]] int setProviderError(int code, const QString& text);
    [[nodiscard]] int mapManagerResult(int result);
    [[nodiscard]] int askDevicePassword();
    [[nodiscard]] int currentTime(std::uint32_t* seconds);
    // A standard HOTP or TOTP token (database/StandardTokens.h); `map` is the listed tokens.
    [[nodiscard]] int addStandardToken(const ZEL::Tavolix::ZelTokenImportData& token,
                                       const std::shared_ptr<TokenMap>& map);
    [[nodiscard]] int computeCode(const QString& serial, int* secondsRemaining, ZEL::Tavolix::ZtpBytes* code, bool next);
    [[nodiscard]] int wipeStoreAndPassword();
    void pauseAfterWrongPassword();
    void replacePassword(const SecureBuffer& password);
    PasswordPrompter& prompter();

    ZEL::IZelCallback* m_callback;
    // What first() took and the cursor that walks it. The engine may list the tokens on its
    // refresh path while a session lists them too; the iteration lock keeps the two from
    // tearing the cursor, and the snapshot before the last stays alive, so a token handed out
    // by one listing stays valid while another starts.
    QMutex m_iterationLock;
    std::shared_ptr<TokenMap> m_iteration;
    std::shared_ptr<TokenMap> m_previousIteration;
    TokenMap::const_iterator m_cursor;
    std::shared_ptr<PluginTokenManager> m_manager;
    int m_lastErrorCode = 0;
    QString m_lastErrorText;  // null: the manager's own text is reported
    QString m_damagedStoreKeptAs;  // set when this provider's first open found the store damaged
    QString m_unopenedStore;       // set when it could not open the store there, or keep it aside
    SecureBuffer m_password;
    std::function<std::unique_ptr<PasswordPrompter>()> m_makePrompter;
    std::unique_ptr<PasswordPrompter> m_prompter;
    std::atomic<bool> m_loggedIn{false};
    TokenRefreshThread m_refresh;
    ZEL::Tavolix::ITimeProviderLoader* m_timeProviders;
    std::shared_ptr<PasswordPause> m_pause;
    // One connection to the store's keys, the device key and the unlocked database key, for
    // the provider's life.
    KeyCache m_keys;
    LastCalculation m_lastCalculation;
};

// The SHA-256 digest of a password's UTF-8 bytes; empty for an empty password.
SecureBuffer passwordDigest(const QString& password);

}  // namespace ZEL::Store
