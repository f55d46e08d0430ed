// Token import from token files, CT-KIP servers and the sources of standard tokens (links,
// texts of links, QR pictures), and the listing of what a file, link or picture holds.

#include "ApiState.h"
#include "DeviceRecords.h"
#include "ProvisionerFactory.h"
#include "StandardImport.h"
#include "TokenRecords.h"

#include "kelbin32/Kelbin32.h"

#include "engine/runtime/EngineClock.h"
#include "engine/tokens/ExtendedAttributes.h"
#include "engine/codes/Passcode.h"
#include "engine/policy/DeviceIdMatch.h"
#include "engine/policy/Settings.h"
#include "engine/policy/SettingsStores.h"
#include "platform/MachineBiometrics.h"
#include "platform/SecretQtText.h"
#include "plugin/ZtpQString.h"
#include "provisioning/Provisioner.h"
#include "provisioning/StandardSource.h"
#include "tokendb/CompactDate.h"

#include <ZelLogger/ZelLogger.h>

#include <QDate>
#include <QStringList>

#include <cstring>
#include <stdexcept>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;
using ZEL::Platform::SecretQString;

namespace {

// An import of the system's own tokens (token files, CT-KIP) is refused while the session lists
// more than this many tokens; standard tokens neither count toward it nor are held back by it.
inline constexpr qsizetype kMostTokensBeforeImport = 24;
// A token must live at least this many days after today (UTC) to be imported.
inline constexpr qint64 kShortestRemainingLifeDays = 1;

inline constexpr int kErrorGeneral = KELBIN32_ERROR_GENERAL;
inline constexpr int kErrorNotATokenFile = KELBIN32_ERROR_NOT_A_TOKEN_FILE;
inline constexpr int kErrorBadDeviceId = KELBIN32_ERROR_BAD_DEVICE_ID;
inline constexpr int kErrorWrongPassword = KELBIN32_ERROR_WRONG_PASSWORD;
inline constexpr int kErrorTokenExpires = KELBIN32_ERROR_TOKEN_EXPIRES;
inline constexpr int kErrorEngine = KELBIN32_ERROR_ENGINE;

// Provisioner statuses a listing accepts.
inline constexpr int kLowestListableStatus = kProvisionerFileSource;
inline constexpr int kHighestListableStatus = 3;

// The session error of a provisioner's code, on import.
int importError(int code) {
    switch (code) {
        case kProvisionerServiceFailed: return KELBIN32_ERROR_PROVISIONING_SERVICE;
        case kProvisionerServiceRefused: return KELBIN32_ERROR_PROVISIONING_RESULT;
        case kProvisionerWrongPassword: return kErrorWrongPassword;
        case kProvisionerNoSuchFile: return KELBIN32_ERROR_FILE_NOT_FOUND;
        case kProvisionerNotXml: return KELBIN32_ERROR_WRONG_FILE_KIND;
        case kProvisionerBindingMismatch: return KELBIN32_ERROR_BINDING_MISMATCH;
        case kProvisionerTooManyTokens: return KELBIN32_ERROR_TOO_MANY_TOKENS;
        default: return kErrorGeneral;  // 3, 7 and anything unknown
    }
}

// The session error of a provisioner's code, on a listing.
int listingError(int code) {
    switch (code) {
        case kProvisionerWrongPassword: return kErrorWrongPassword;
        case kProvisionerNotXml: return KELBIN32_ERROR_WRONG_FILE_KIND;
        default: return kErrorGeneral;
    }
}

QUuid guidOf(const DeviceInfo& device) { return QUuid::fromString(ztpToQString(device.deviceId())); }

std::shared_ptr<DeviceList> sessionDevices(KelbinTokenManager& manager) {
    std::shared_ptr<PluginAggTokenDatabase> database = manager.database();
    std::shared_ptr<DeviceList> devices = database ? database->aggregator() : nullptr;
    return devices ? devices : std::make_shared<DeviceList>();
}

// The algorithms of the listed device with this GUID; throws when none is listed.
OtpAlgorithmType deviceAlgorithms(const QUuid& device, const DeviceList& devices) {
    for (const std::shared_ptr<DeviceInfo>& candidate : devices) {
        if (candidate && guidOf(*candidate) == device) return candidate->algorithms();
    }
    throw std::runtime_error("the device is not one of the session's");
}

// A token bound to this user passes on any device; otherwise the binding names the device.
bool deviceMatchesBinding(const QString& binding, const DeviceInfo& device) {
    const std::shared_ptr<ZEL::Platform::AbstractMachineBiometrics> collector =
        ZEL::Platform::createMachineBiometrics();
    QString user;
    if (collector && collector->userSid(&user) && user == binding) return true;
    return deviceIdMatches(binding, ztpToQString(device.serialNumber()), ztpToQString(device.deviceClassGuid()));
}

void logBinding(const QString& binding) {
    ZelLogger::Logger::logDebug(kLibraryCategory, ("Device Binding: " + binding).toUtf8().toStdString());
}

// Every token is bound to the target device (which must be listed).
bool tokensMatchDevice(const DeviceList& devices, const QUuid& target, const ProvisionedTokens& tokens) {
    for (const std::shared_ptr<Token>& token : tokens) {
        QString binding;
        if (token) {
            binding = deviceSerialNumberOf(token->attributes()).trimmed();
            logBinding(binding);
        } else {
            logBinding(QStringLiteral("NULL"));
        }
        bool passes = false;
        for (const std::shared_ptr<DeviceInfo>& device : devices) {
            if (device && guidOf(*device) == target && deviceMatchesBinding(binding, *device)) {
                passes = true;
                break;
            }
        }
        if (!passes) return false;
    }
    return true;
}

// The token's death date is not at least one day after today (UTC, by the engine's clock).
// A token without a death date reads as an impossible date, which is refused too.
bool expiresTooSoon(const Token& token) {
    const ZtpCompactDate death = token.deathDate();
    TknDateTime date{};
    parseCompactDate(&date, death.text);
    const QDate deathDay(date.year, date.month, date.day);
    const QDate today = engineClock()->now().toUTC().date();
    return today.daysTo(deathDay) < kShortestRemainingLifeDays;
}

// Each token's protection comes off with the password, and each must outlive today. The error
// of the first token that fails, or 0.
int firstFailedCheck(IProvisionerFactory& factory, const ProvisionedTokens& tokens, const QString& password) {
    for (const std::shared_ptr<Token>& token : tokens) {
        if (!token) return kErrorGeneral;
        {
            std::unique_ptr<ITokenDatabasePassword> protection = factory.createTokenPassword(token);
            if (!protection || !protection->changePassword(password, QString())) return kErrorWrongPassword;
        }
        if (expiresTooSoon(*token)) return kErrorTokenExpires;
    }
    return 0;
}

// With OnlyOneToken, the tokens listed before the import go. The selection stays on the token
// the import chose rather than on the last token deleted.
void replacePreviousTokens(KelbinTokenManager& manager, const QStringList& previous) {
    const QString chosen = manager.selectedSerial();
    for (const QString& serial : previous) {
        // A previous token that cannot go stays listed: the import itself has succeeded.
        if (manager.selectToken(serial) == kTokenManagerOk) static_cast<void>(manager.deleteSelectedToken());
    }
    static_cast<void>(manager.selectToken(manager.hasToken(chosen) ? chosen : QString()));  // listed, or the first
}

// Over the limit only standard tokens come in: the provisioner of a source that may hold them,
// made at once (a token file is refused before it is looked at); null for any other source.
std::unique_ptr<IProvisioner> standardProvisionerOverTheLimit(SessionCall& call, IProvisionerFactory& factory,
                                                              const QString& source, const QString& password) {
    if (!mayBeStandardSource(source)) return nullptr;
    try {
        std::unique_ptr<IProvisioner> provisioner =
            factory.createProvisioner(source, password, OtpAlgorithmType(), call.table.session(call.handle), QUuid());
        if (provisioner && provisioner->status() == kProvisionerStandardSource) return provisioner;
    } catch (const ProvisionerException&) {
        // Not a source of standard tokens: the limit refuses it.
    }
    return nullptr;
}

int importTokens(SessionCall& call, LPCSTR path, LPCSTR password, const tagDEVICEINFO* device, LPCSTR serial) {
    QStringList previous;
    const bool onlyOneToken = policyOnlyOneToken();
    std::shared_ptr<TokenList> listed = call.manager.tokenList(true);
    if (onlyOneToken && listed) previous = listed->keys();
    if (path == nullptr || device == nullptr) return call.fail(kErrorBadArgument);
    // The source may be a link holding a secret: its text is wiped when the import ends.
    const SecretQString source = QString::fromUtf8(path);
    // One password, one decoding: the file's password and each token's seed password are the
    // same UTF-8 text.
    const SecretQString filePassword = QString::fromUtf8(password);
    std::shared_ptr<IProvisionerFactory> factory = provisionerFactory();
    std::unique_ptr<IProvisioner> provisioner;
    if (listed && listed->size() > kMostTokensBeforeImport) {
        provisioner = standardProvisionerOverTheLimit(call, *factory, source.text(), filePassword.text());
        if (!provisioner) throw ProvisionerException(kProvisionerTooManyTokens);
    }
    const QUuid target = recordDeviceGuid(*device);
    if (target.isNull()) return call.fail(kErrorBadDeviceId);
    const std::shared_ptr<DeviceList> devices = sessionDevices(call.manager);
    const OtpAlgorithmType algorithms = deviceAlgorithms(target, *devices);

    if (!provisioner) {
        provisioner = factory->createProvisioner(source.text(), filePassword.text(), algorithms,
                                                 call.table.session(call.handle), target);
    }
    ProvisionedTokens tokens = provisioner->provision();
    if (serial != nullptr) {
        const QString wanted = QString::fromLatin1(serial);
        ProvisionedTokens chosen;
        if (tokens.contains(wanted)) chosen.insert(wanted, tokens.value(wanted));
        tokens = chosen;
    }

    if (provisioner->status() == kProvisionerStandardSource) {
        // No file password, binding or death date to check: each token goes in on its own.
        if (tokens.isEmpty()) return call.fail(kErrorBadArgument);  // a serial the source does not hold
        if (importStandardTokens(call, tokens, target) != kSuccess) return kFailure;
    } else if (!tokens.isEmpty()) {
        if (!tokensMatchDevice(*devices, target, tokens)) throw ProvisionerException(kProvisionerBindingMismatch);
        if (const int error = firstFailedCheck(*factory, tokens, filePassword.text())) return call.fail(error);
        if (call.manager.importTokens(tokens, target) != kTokenManagerOk) return kFailure;
    } else if (provisioner->status() != kProvisionerCtkipSource || call.manager.deviceEngine(target) == nullptr) {
        return kFailure;
    }

    try {
        if (onlyOneToken) replacePreviousTokens(call.manager, previous);
        call.refreshOtherSessions();
    } catch (...) {
        // The tokens are stored; nothing after that fails the import.
    }
    return kSuccess;
}

}  // namespace

extern "C" {

KELBIN32_API BOOL EnumDistributionTokens(INT handle, LPCSTR path, LPCSTR password, INT* count,
                                         tagTOKENEXTENDEDINFO* records, UINT* size) {
    return withSession(handle, [&](SessionCall& call) {
        if (path == nullptr || count == nullptr || size == nullptr) return call.fail(kErrorBadArgument);
        try {
            const SecretQString source = QString::fromUtf8(path);  // a link may hold a secret
            const SecretQString filePassword = QString::fromUtf8(password);
            const OtpAlgorithmType everyAlgorithm(true, true, true, true);
            std::unique_ptr<IProvisioner> provisioner = provisionerFactory()->createProvisioner(
                source.text(), filePassword.text(), everyAlgorithm, call.table.session(call.handle), QUuid());
            const int status = provisioner->status();
            if (status < kLowestListableStatus || status > kHighestListableStatus) {
                return call.fail(kErrorNotATokenFile);
            }
            const ProvisionedTokens tokens = provisioner->provision();
            if (!fitsRecords(call, count, size, tokens.size(), sizeof(tagTOKENEXTENDEDINFO))) return kFailure;
            if (records == nullptr && !tokens.isEmpty()) return call.fail(kErrorBadArgument);
            tagTOKENEXTENDEDINFO* next = records;
            for (const std::shared_ptr<Token>& token : tokens) {
                if (token && token->attributes()) {
                    fillTokenExtendedInfo(token->attributes(), next);
                } else {
                    std::memset(next, 0, sizeof *next);
                }
                ++next;
            }
            return kSuccess;
        } catch (const StandardSourceError& e) {
            return failStandardSource(call, e.code(), e.message());
        } catch (const ProvisionerException& e) {
            return call.fail(listingError(e.code()));
        }
    });
}

KELBIN32_API BOOL ImportTokensToDevice(INT handle, LPCSTR path, LPCSTR password, const tagDEVICEINFO* device,
                                       LPCSTR serial) {
    return withSession(handle, [&](SessionCall& call) {
        try {
            return importTokens(call, path, password, device, serial);
        } catch (const StandardSourceError& e) {
            return failStandardSource(call, e.code(), e.message());
        } catch (const ProvisionerException& e) {
            return call.fail(importError(e.code()));
        } catch (const ClientEngineException&) {
            return call.fail(kErrorEngine);
        }
    });
}

}  // extern "C"
