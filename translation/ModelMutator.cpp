/*
 * Carries out changes to tokens and devices through the C API over the shared handle. Token
 * operations name their target by serial text, device operations by a record that holds nothing
 * but the GUID. A result other than 1 becomes an exception through throwApiError(). Refresh
 * notices are queued to the owner's thread, where the token list is re-read before listeners are
 * told.
 */
#include "ModelMutator.h"

#include "ApiErrors.h"
#include "ModelCalls.h"

#include "platform/SecretQtText.h"

#include <cstring>

namespace ZEL::Tavolix {

using namespace Translation;

namespace {

std::int32_t handle() { return SharedTokenService::instance().checkedHandle(); }

// The record the device operations take: zeros but the device's braced GUID text.
tagDEVICEEXTENDEDINFO namingRecord(const QUuid& device) {
    tagDEVICEEXTENDEDINFO record = {};
    const QByteArray text = device.toString(QUuid::WithBraces).toLatin1();
    // The braced text has 38 characters. Copying at most one byte less than the field leaves its
    // last byte zero, so the id stays terminated whatever the field's size.
    std::memcpy(record.device.deviceId, text.constData(),
                std::min(static_cast<std::size_t>(text.size()), sizeof record.device.deviceId - 1));
    return record;
}

using DeviceCall = BOOL (*)(INT, const tagDEVICEINFO*);

// The API functions take the basic device part, so only the record's inner member is passed.
void onDevice(DeviceCall call, const QUuid& device) {
    const std::int32_t open = handle();
    const tagDEVICEEXTENDEDINFO record = namingRecord(device);
    if (call(open, &record.device) != 1) throwApiError(open);
}

BOOL deactivate(INT open, const tagDEVICEINFO* device) { return DeactivateDevice(open, device); }

}  // namespace

ModelMutator::ModelMutator() try : m_service(), m_attachment(this, [this] { emit callbackEvent(); }) {
    connect(this, &ModelMutator::callbackEvent, this, &ModelMutator::handleDeviceRefresh, Qt::QueuedConnection);
} catch (const TranslationLayerException&) {
    throw;
} catch (...) {
    throw TranslationLayerException(0, QStringLiteral("Error initializing Model"), QString());
}

ModelMutator::~ModelMutator() = default;

void ModelMutator::changeDeviceProtection(const QUuid& device) {
    withCatchAll("Error setting device protection", [&] { onDevice(&ChangeDeviceProtection, device); });
}

void ModelMutator::setTokenLabel(const QString& serial, const QString& label) {
    withCatchAll("Error setting token label", [&] {
        const std::int32_t open = handle();
        // The label goes out as UTF-8, so its byte count can exceed its length: 24 UTF-16 units
        // can take up to 72 bytes.
        if (SetTokenLabel(open, serial.toLatin1().constData(), label.toUtf8().constData()) != 1) throwApiError(open);
    });
}

void ModelMutator::importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                                        const QString& serial) {
    withCatchAll("Error importing token", [&] {
        const std::int32_t open = handle();
        const QByteArray sourceText = source.toUtf8();
        const ZEL::Platform::SecretQByteArray passwordText = password.toUtf8();
        const QByteArray serialText = serial.toLatin1();
        const tagDEVICEEXTENDEDINFO record = namingRecord(device);
        // An empty serial is passed as a null pointer, not as an empty text, to ask for every
        // token of the source.
        if (ImportTokensToDevice(open, sourceText.constData(), passwordText.text().constData(), &record.device,
                                 serial.isEmpty() ? nullptr : serialText.constData()) != 1)
            throwApiError(open);
    });
}

void ModelMutator::deleteToken(const QString& serial) {
    withCatchAll("Error deleting token", [&] {
        const std::int32_t open = handle();
        if (DeleteToken(open, serial.toLatin1().constData()) != 1) throwApiError(open);
    });
}

void ModelMutator::activateDevice(const QUuid& device) {
    withCatchAll("Error enabling device", [&] { onDevice(&ActivateDevice, device); });
}

void ModelMutator::deactivateDevice(const QUuid& device) {
    withCatchAll("Error disabling device", [&] { onDevice(&deactivate, device); });
}

// The list is refreshed before the signal, so readers that reload on it meet the new list. A
// failed refresh is swallowed and the signal still goes out. A notice that is put off emits
// nothing now; the later run does both steps.
void ModelMutator::handleDeviceRefresh() {
    if (putOffDuringLockWait(this, m_refreshPending, [this] { handleDeviceRefresh(); })) return;
    refreshTokenList();
    emit deviceRefreshEvent();
}

}  // namespace ZEL::Tavolix
