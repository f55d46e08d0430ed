#pragma once

// One token device as a plug-in serves it. Provider operations return 0 on success or the
// plug-in's own code, whose text lastErrorText gives.

#include "plugin/Iterator.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstddef>
#include <cstdint>

namespace ZEL::Tavolix {

// The results the engine tells apart, the same in every plug-in. Any other non-zero answer is
// the plug-in's own code, which it explains through lastErrorText and the engine passes on.
inline constexpr int kZtpSuccess = 0;
inline constexpr int kZtpDeviceFull = 3;        // addToken: the device holds all the tokens it can
inline constexpr int kZtpNotAvailable = 6;      // the device offers no password or no seed-transport key
inline constexpr int kZtpFailed = 10;           // the operation was not done
inline constexpr int kZtpProtectionWiped = 11;  // changeDeviceProtection deleted the tokens with the password
// open: the device found its own stored tokens damaged and kept them aside. Unlike a device
// that cannot be opened (skipped, its plug-in's other devices still served), this fails the
// service: its tokens would otherwise be missing without a word.
inline constexpr int kZtpStoreDamaged = 12;
// addToken: a standard HOTP or TOTP token with the same secret, issuer and account is already
// on the device; nothing was added, and lastErrorText names the token.
inline constexpr int kZtpDuplicateToken = 13;
// An operation a plug-in does not implement has not been done: the interface's defaults answer
// the failure every plug-in answers, not a code of their own.
inline constexpr int kZtpNotSupported = kZtpFailed;

inline constexpr int kZtpOpenReadOnly = 0;
inline constexpr int kZtpOpenReadWrite = 1;

// A plug-in's last error; the caller builds it with an empty text and the plug-in fills it.
struct ZtpLastError {
    std::int32_t code = 0;
    ZtpString<unsigned char> text;  // UTF-8
};

// Iterates the device's tokens; each visited object stays valid until the next iteration
// call, and the engine copies it at once.
class IZelTokenProvider : public ZEL::Iterator<ZelTokenData> {
public:
    virtual ~IZelTokenProvider() {}
    [[nodiscard]] virtual int activate() { return kZtpSuccess; }
    [[nodiscard]] virtual int deactivate() { return kZtpNotSupported; }
    [[nodiscard]] virtual int open(int /*mode*/) { return kZtpSuccess; }
    virtual void close() {}
    [[nodiscard]] virtual int tokenCount(std::size_t* count) = 0;
    [[nodiscard]] virtual int getTokenCode(const ZtpString<unsigned char>& serial, const ZtpString<unsigned char>& pin,
                             int* secondsRemaining, ZtpString<unsigned char>* code, bool next) = 0;
    [[nodiscard]] virtual int addToken(ZelTokenImportData* token) = 0;
    [[nodiscard]] virtual int deleteToken(const ZtpString<unsigned char>& serial) = 0;
    virtual void lastErrorText(ZtpLastError* out) = 0;
    [[nodiscard]] virtual int login() = 0;  // 0 = ready
    virtual void logout() = 0;
    [[nodiscard]] virtual int changeDeviceProtection() = 0;  // the plug-in runs its own dialogs
    virtual void* context() { return m_context; }
    // 0: *key is an RSA public key blob under which every seed given to addToken must be
    // enciphered; any other value: seeds travel as they are.
    [[nodiscard]] virtual int seedTransportKey(ZtpString<unsigned char>* key) = 0;
    [[nodiscard]] virtual int setTokenLabel(const ZtpString<unsigned char>& serial, const ZtpString<unsigned char>& label) = 0;

protected:
    void* m_context = nullptr;  // what context() hands out unless a provider overrides it
};

}  // namespace ZEL::Tavolix
