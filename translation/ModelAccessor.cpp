/*
 * Reads tokens, codes, devices and plug-ins through the C API and copies the returned records into
 * shared translation objects. An operation runs inside withCatchAll() with its own message, and an
 * API result other than 1 goes to throwApiError() with the handle the error is read from. Lists
 * pass through enumerateRecords(), codes through computeCode(). Refresh notices take a separate
 * path: the relay callback emits a signal, and the queued slot re-reads the token list on the
 * owner's thread.
 */
#include "ModelAccessor.h"

#include "ApiErrors.h"
#include "ModelCalls.h"
#include "UniqueLabels.h"

#include "ZEL/SecretMemory.h"
#include "platform/SecretQtText.h"

#include <cstring>

namespace ZEL::Tavolix {

using namespace Translation;

namespace {

// Room the code calls get for each code: far more than the 16 characters and NUL written.
constexpr std::size_t kCodeBufferBytes = 100;

using CodeCall = BOOL (*)(INT, LPCSTR, LPCSTR, INT*, char*, char*);

std::int32_t handle() { return SharedTokenService::instance().checkedHandle(); }

// The length search stops at the buffer's end, so a text without a NUL would yield at most the
// whole buffer instead of reading past it.
QString codeText(const SecretBytes& buffer) {
    const char* text = reinterpret_cast<const char*>(buffer.data());
    return QString::fromLatin1(text, static_cast<qsizetype>(strnlen(text, buffer.size())));
}

// Both code operations share this body and differ only in the API function they pass. The call
// fills passcode, tokencode and seconds together, and none of them is used unless it answered 1.
TransPasscodePtr computeCode(CodeCall call, const QString& serial, const QString& pin) {
    const std::int32_t open = handle();
    const QByteArray serialText = serial.toLatin1();
    ZEL::Platform::SecretQByteArray pinCopy = pin.toLatin1();
    SecretBytes passcode(kCodeBufferBytes, 0);
    SecretBytes tokencode(kCodeBufferBytes, 0);
    INT seconds = 0;
    const BOOL result = call(open, serialText.constData(), pinCopy.text().constData(), &seconds,
                             reinterpret_cast<char*>(passcode.data()), reinterpret_cast<char*>(tokencode.data()));
    // The PIN copy is cleared before the result is looked at, so it is gone on the failure path
    // too, ahead of the throw. The caller's own string is untouched.
    pinCopy.clear();
    if (result != 1) throwApiError(open);
    // The buffers end in zeros the call never writes, so each code text has its end inside.
    return std::make_shared<TranslationPasscodeInfo>(codeText(passcode), codeText(tokencode), seconds);
}

// Keys each token by its serial number, so the library's order is not kept. An empty list gives an
// empty map, not a null pointer.
TransTokenMapPtr tokenMap(const std::vector<tagTOKENEXTENDEDINFO>& records) {
    auto map = std::make_shared<TransTokenMap>();
    for (const tagTOKENEXTENDEDINFO& record : records) {
        auto token = std::make_shared<TranslationTokenInfo>(record);
        map->insert(token->serialNumber(), token);
    }
    return map;
}

}  // namespace

// The try covers the member initialisers as well as the body, so a failure to get the service or
// to attach the relay is also turned into a TranslationLayerException. One that already has that
// type passes through with its code and text intact.
ModelAccessor::ModelAccessor() try : m_service(), m_attachment(this, [this] { emit callbackEvent(); }) {
    // The queued connection is what moves a notice off the API's thread. It also keeps the refresh
    // from running inside the API's callback, and it needs an event loop on the owner's thread.
    connect(this, &ModelAccessor::callbackEvent, this, &ModelAccessor::handleDeviceRefresh, Qt::QueuedConnection);
} catch (const TranslationLayerException&) {
    throw;
} catch (...) {
    throw TranslationLayerException(0, QStringLiteral("Error initializing Model"), QString());
}

ModelAccessor::~ModelAccessor() = default;

TransTokenMapPtr ModelAccessor::getTokens() {
    return withCatchAll("Error getting token list", [] {
        const std::int32_t open = handle();
        // The lambda runs twice: with three tokens, the first call gets a null buffer and reports
        // 3, and the second gets room for three records and their size in bytes.
        std::vector<tagTOKENEXTENDEDINFO> records = enumerateRecords<tagTOKENEXTENDEDINFO>(
            open, [open](INT* count, tagTOKENEXTENDEDINFO* buffer, UINT* size) {
                return EnumTokenExtendedInfo(open, count, buffer, size);
            });
        // Works on the whole list in place, so it must come before tokenMap() copies the records.
        // getTokenInfo() and getDistributionTokens() do not take this step, so their labels are as
        // the API gave them.
        makeLabelsUnique(records);
        return tokenMap(records);
    });
}

TransTokenPtr ModelAccessor::getTokenInfo(const QString& serial) {
    return withCatchAll("Error getting token", [&serial] {
        const std::int32_t open = handle();
        // make_unique value-initialises the record, so it starts as zeros just like the records
        // made with = {} elsewhere.
        auto record = std::make_unique<tagTOKENEXTENDEDINFO>();
        if (GetTokenExtendedInfo(open, serial.toLatin1().constData(), record.get()) != 1) throwApiError(open);
        return std::make_shared<TranslationTokenInfo>(*record);
    });
}

TransPasscodePtr ModelAccessor::getCurrentCode(const QString& serial, const QString& pin) {
    return withCatchAll("Error getting code", [&] { return computeCode(&GetCurrentCode, serial, pin); });
}

TransPasscodePtr ModelAccessor::getNextCode(const QString& serial, const QString& pin) {
    return withCatchAll("Error getting code", [&] { return computeCode(&GetNextCode, serial, pin); });
}

TransDllPtr ModelAccessor::getDllInfo() {
    return withCatchAll("Error getting DLL info", [] {
        tagDLLEXTENDEDINFO record = {};
        // The library's own record needs no handle; the error, if any, is read from the shared one.
        if (GetDLLExtendedInfo(&record) != 1) throwApiError(SharedTokenService::instance().handle());
        return std::make_shared<TranslationDllInfo>(record);
    });
}

TransDeviceListPtr ModelAccessor::getDevices() {
    return withCatchAll("Error getting device list", [] {
        const std::int32_t open = handle();
        const std::vector<tagDEVICEEXTENDEDINFO> records = enumerateRecords<tagDEVICEEXTENDEDINFO>(
            open, [open](INT* count, tagDEVICEEXTENDEDINFO* buffer, UINT* size) {
                return EnumDeviceExtendedInfo(open, count, buffer, size);
            });
        auto devices = std::make_shared<QList<TransDevicePtr>>();
        for (const tagDEVICEEXTENDEDINFO& record : records) devices->append(std::make_shared<TranslationDeviceInfo>(record));
        return devices;
    });
}

TransDllListPtr ModelAccessor::getPlugins() {
    return withCatchAll("Error getting plugin info", [] {
        const std::int32_t open = handle();
        const std::vector<tagPLUGININFO> records = enumerateRecords<tagPLUGININFO>(
            open, [open](INT* count, tagPLUGININFO* buffer, UINT* size) {
                return EnumPlugins(open, count, buffer, size);
            });
        auto plugins = std::make_shared<QList<TransDllPtr>>();
        for (const tagPLUGININFO& record : records) plugins->append(std::make_shared<TranslationDllInfo>(record));
        return plugins;
    });
}

TransTokenMapPtr ModelAccessor::getDistributionTokens(const QString& path, const QString& password) {
    return withCatchAll("Error getting token list", [&] {
        const std::int32_t open = handle();
        // Both texts are converted outside the lambda because the enumeration calls it twice, and
        // the pointers must stay valid for both calls.
        const QByteArray pathText = path.toUtf8();
        const ZEL::Platform::SecretQByteArray passwordText = password.toUtf8();
        const std::vector<tagTOKENEXTENDEDINFO> records = enumerateRecords<tagTOKENEXTENDEDINFO>(
            open, [&](INT* count, tagTOKENEXTENDEDINFO* buffer, UINT* size) {
                return EnumDistributionTokens(open, pathText.constData(), passwordText.text().constData(), count,
                                              buffer, size);
            });
        return tokenMap(records);
    });
}

TransDevicePtr ModelAccessor::getTokenDevice(const QString& serial) {
    return withCatchAll("Error getting Device info", [&serial] {
        const std::int32_t open = handle();
        tagDEVICEEXTENDEDINFO record = {};
        if (GetTokenExtendedDeviceInfo(open, serial.toLatin1().constData(), &record) != 1) throwApiError(open);
        return std::make_shared<TranslationDeviceInfo>(record);
    });
}

void ModelAccessor::selectToken(const QString& serial) {
    withCatchAll("Error selecting token", [&serial] {
        const std::int32_t open = handle();
        if (SelectToken(open, serial.toLatin1().constData(), 0, 0) != 1) throwApiError(open);
    });
}

// When the GUI is waiting for the library's lock, this only schedules itself to run again
// afterwards. Of three notices that arrive during one wait, the first sets m_refreshPending and
// the other two find it set and return, so one refresh follows.
void ModelAccessor::handleDeviceRefresh() {
    if (putOffDuringLockWait(this, m_refreshPending, [this] { handleDeviceRefresh(); })) return;
    refreshTokenList();
}

}  // namespace ZEL::Tavolix
