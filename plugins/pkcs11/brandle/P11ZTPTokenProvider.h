#pragma once

// The token provider of the hardware device: iterates the OTP keys the engine found, asks the
// device for their codes and renames them. It cannot add, delete or re-protect tokens. It
// reaches the engine of the information object held at each call, so a provider that
// outlives that object answers as a device without tokens.

#include "brandle/P11ZelTokenData.h"
#include "plugin/TokenProvider.h"

#include "ZEL/SecretMemory.h"

#include <QMutex>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZEL::Brandle {

// Results of the provider's operations: the interface's shared ones, and the device's own.
// Adding and deleting answer 4, the device's own "fixed on the device", which callers of this
// plug-in read; it is not the interface's default failure.
inline constexpr int kProviderOk = Tavolix::kZtpSuccess;
inline constexpr int kProviderNotSupported = 4;
inline constexpr int kProviderNotAvailable = Tavolix::kZtpNotAvailable;
inline constexpr int kProviderUnknownToken = 9;
inline constexpr int kProviderFailed = Tavolix::kZtpFailed;

// The next-code wait looks again after this pause, and gives up once the token's interval and
// this margin have passed without a new code. An interval beyond the longest a software token
// may have (a day) counts as that: a device that claims a longer one and never changes its
// value must not keep the caller waiting for years.
inline constexpr std::chrono::milliseconds kNextCodePause{1000};
inline constexpr std::chrono::milliseconds kNextCodeMargin{2000};
inline constexpr int kLongestInterval = 86400;

class P11ZTPTokenProvider final : public ZEL::Tavolix::IZelTokenProvider {
public:
    explicit P11ZTPTokenProvider(ZEL::IZelCallback* callback);
    ~P11ZTPTokenProvider() override;
    P11ZTPTokenProvider(const P11ZTPTokenProvider&) = delete;
    P11ZTPTokenProvider& operator=(const P11ZTPTokenProvider&) = delete;

    ZEL::Tavolix::ZelTokenData* first() override;
    ZEL::Tavolix::ZelTokenData* next() override;
    bool isDone() override;
    ZEL::Tavolix::ZelTokenData* current() override;
    [[nodiscard]] int activate() override;
    [[nodiscard]] int deactivate() override;
    [[nodiscard]] int open(int mode) override;
    void close() override {}
    [[nodiscard]] int tokenCount(std::size_t* count) override;
    [[nodiscard]] int getTokenCode(const ZEL::Tavolix::ZtpString<unsigned char>& serial,
                     const ZEL::Tavolix::ZtpString<unsigned char>& pin, int* secondsRemaining,
                     ZEL::Tavolix::ZtpString<unsigned char>* code, bool next) override;
    [[nodiscard]] int addToken(ZEL::Tavolix::ZelTokenImportData* token) override;
    [[nodiscard]] int deleteToken(const ZEL::Tavolix::ZtpString<unsigned char>& serial) override;
    void lastErrorText(ZEL::Tavolix::ZtpLastError* out) override;
    [[nodiscard]] int login() override { return kProviderOk; }
    void logout() override {}
    [[nodiscard]] int changeDeviceProtection() override { return kProviderNotAvailable; }
    void* context() override { return nullptr; }
    [[nodiscard]] int seedTransportKey(ZEL::Tavolix::ZtpString<unsigned char>* key) override;
    [[nodiscard]] int setTokenLabel(const ZEL::Tavolix::ZtpString<unsigned char>& serial,
                      const ZEL::Tavolix::ZtpString<unsigned char>& label) override;

private:
    void refreshAndRebuild();
    P11ZelTokenData* find(std::string_view serial) const;
    P11ZelTokenData* tokenAtPosition() const;
    // The device's current value for the serial's key; the plug-in lock is held.
    int deviceValue(const std::string& serial, ZEL::SecretString* value) const;
    int computeCode(const ZEL::Tavolix::ZtpString<unsigned char>& serial,
                    const ZEL::Tavolix::ZtpString<unsigned char>& pin, int* secondsRemaining,
                    ZEL::Tavolix::ZtpString<unsigned char>* code, bool next, QMutexLocker<QMutex>& lock);

    std::vector<std::unique_ptr<P11ZelTokenData>> m_tokens;  // guarded by the plug-in lock
    std::atomic<std::size_t> m_position{0};
    std::atomic<std::size_t> m_count{0};  // read by tokenCount and isDone without the lock
    ZEL::IZelCallback* m_callback;
    std::atomic<bool> m_active{true};
    // The device's value (no PIN) of the last code handed out for each key, by serial, for
    // the next-code wait; guarded by the plug-in lock. A wait takes its own copy before it
    // lets go of the lock, so requests that answer meanwhile cannot change what it waits for.
    std::map<std::string, ZEL::SecretString, std::less<>> m_lastCodes;
};

}  // namespace ZEL::Brandle
