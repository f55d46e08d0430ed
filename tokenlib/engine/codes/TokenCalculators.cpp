#include "engine/codes/TokenCalculators.h"

#include "engine/runtime/EngineClock.h"
#include "engine/policy/Settings.h"
#include "engine/policy/SettingsStores.h"
#include "platform/DataProtection.h"

#include <QByteArray>

#include <cstring>

namespace ZEL::Tavolix::TokenHelpers {
namespace {

using ZEL::Platform::SecretBytes;

SecretBytes bytesOf(const char* text) { return SecretBytes(text, text + std::strlen(text)); }

// The last code given out and its companion fields, wiped after the Passcode took copies.
struct Codes {
    QString passcode, nextPasscode, tokencode, nextTokencode;
    ~Codes() {
        zeroQString(passcode);
        zeroQString(nextPasscode);
        zeroQString(tokencode);
        zeroQString(nextTokencode);
    }
    std::shared_ptr<Passcode> result(int seconds) const {
        return std::make_shared<Passcode>(passcode, nextPasscode, tokencode, nextTokencode, seconds);
    }
};

std::uint32_t secondsOf(const QDateTime& time) {
    return time.isValid() ? static_cast<std::uint32_t>(time.toSecsSinceEpoch()) : kNoPreviousRequest;
}

}  // namespace

// The settings dump leaves these keys out; the blobs are bound to the user and to the key
// they are stored under.
QString readProtectedCode(const char* key) {
    const QByteArray stored = libraryUserStore()->value(QString::fromLatin1(key)).toByteArray();
    if (stored.isEmpty()) return {};
    SecretBytes blob(stored.begin(), stored.end());
    SecretBytes clear;
    if (ZEL::Platform::dataProtection()->unprotect(blob, bytesOf(key), &clear) != ZEL::Platform::ProtectionStatus::Ok) {
        return {};
    }
    QString code = QString::fromUtf8(reinterpret_cast<const char*>(clear.data()), static_cast<qsizetype>(clear.size()));
    ZEL::Platform::wipeSecret(clear);
    return code;
}

void writeProtectedCode(const char* key, const QString& code) {
    QByteArray utf8 = code.toUtf8();
    SecretBytes clear(utf8.begin(), utf8.end());
    ztpWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    SecretBytes blob;
    const auto status =
        ZEL::Platform::dataProtection()->protect(clear, ZEL::Platform::ProtectionScope::User, bytesOf(key), &blob);
    ZEL::Platform::wipeSecret(clear);
    auto store = libraryUserStore();
    if (status == ZEL::Platform::ProtectionStatus::Ok) {
        store->setValue(QString::fromLatin1(key), QByteArray(reinterpret_cast<const char*>(blob.data()),
                                                             static_cast<qsizetype>(blob.size())));
    } else {
        store->remove(QString::fromLatin1(key));  // never the code in the clear
    }
}

std::shared_ptr<Passcode> calculateBothCodes(IClientEngine& engine, const PinCommuter& commuter, const QString& pin) {
    Codes codes;
    codes.tokencode = engine.tokenCode(false);
    codes.passcode = commuter.apply(codes.tokencode, pin);
    codes.nextTokencode = engine.tokenCode(true);
    codes.nextPasscode = commuter.apply(codes.nextTokencode, pin);
    return codes.result(engine.secondsRemaining());
}

std::shared_ptr<Passcode> calculateNextTokenMode(IClientEngine& engine, const PinCommuter& commuter,
                                                 const QString& pin, int kind) {
    if (kind == kNextCodeRequest) return calculateBothCodes(engine, commuter, pin);

    auto clock = engineClock();
    const QDateTime now = clock->now();
    auto store = libraryUserStore();
    const QDateTime previous = store->value(QString::fromLatin1(kPreviousTokencodeRequestKey)).toDateTime();
    const bool vpn = policyVpnMode();

    Codes current;
    current.tokencode = engine.tokenCode(false);
    current.passcode = commuter.apply(current.tokencode, pin);
    if (kind == kCurrentCodeRequest) {
        current.nextTokencode = current.tokencode;
        current.nextPasscode = current.passcode;
        return current.result(engine.secondsRemaining());
    }

    const std::uint32_t trigger =
        vpn ? store->value(QString::fromLatin1(kNextTokencodeTriggerKey), kNextTokencodeTriggerSeconds).toUInt()
            : kNextTokencodeTriggerSeconds;
    // Unsigned on purpose: a clock set back before the stored time wraps to a large number.
    const std::uint32_t elapsed = secondsOf(now) - secondsOf(previous);

    Codes out;
    bool pause = false;
    if (elapsed <= trigger && (elapsed > kRepeatRequestSeconds || !vpn)) {
        out.tokencode = engine.tokenCode(true);
        out.nextTokencode = out.tokencode;
        out.passcode = commuter.apply(out.tokencode, pin);
        out.nextPasscode = out.passcode;
        writeProtectedCode(kWindow1Key, out.tokencode);
        writeProtectedCode(kWindow2Key, out.tokencode);
    } else if (elapsed > kRepeatRequestSeconds) {
        out.tokencode = current.tokencode;
        out.nextTokencode = current.tokencode;
        out.passcode = current.passcode;
        out.nextPasscode = current.passcode;
        writeProtectedCode(kWindow2Key, out.tokencode);
        writeProtectedCode(kWindow1Key, out.tokencode);
    } else {
        // A repeat within the repeat window in VPN mode: the code given out last, after a pause.
        out.tokencode = readProtectedCode(kWindow2Key);
        out.nextTokencode = readProtectedCode(kWindow1Key);
        out.passcode = commuter.apply(out.tokencode, pin);
        out.nextPasscode = commuter.apply(out.nextTokencode, pin);
        pause = true;
    }
    store->setValue(QString::fromLatin1(kPreviousTokencodeRequestKey), now);
    store->sync();
    if (pause) clock->sleep(kRepeatRequestPause);
    return out.result(engine.secondsRemaining());
}

std::shared_ptr<TokenCalculator> makeTokenCalculator(std::shared_ptr<IClientEngine> engine, bool deviceFlag,
                                                     bool fobStyle, bool pinRequired) {
    if (!pinRequired) {
        if (deviceFlag) return std::make_shared<TokenCalculateNormal<PinRemover>>(std::move(engine));
        return std::make_shared<TokenCalculateNextTokenMode<PinRemover>>(std::move(engine));
    }
    if (fobStyle) {
        if (deviceFlag) return std::make_shared<TokenCalculateNormal<PinPrepender>>(std::move(engine));
        return std::make_shared<TokenCalculateNextTokenMode<PinPrepender>>(std::move(engine));
    }
    if (deviceFlag) return std::make_shared<TokenCalculateNormal<PinMixer>>(std::move(engine));
    return std::make_shared<TokenCalculateNextTokenMode<PinMixer>>(std::move(engine));
}

}  // namespace ZEL::Tavolix::TokenHelpers
