/*
 * Gives the device dialogs their reads, their icons and the enable loop. The three read functions
 * pass a lambda to guardedRead, which turns a failure into a log entry and an empty result, so
 * callers must check for null. enableDeviceWithRetry instead puts a failure before the user and
 * lets the answer decide whether to go on.
 */
#include "dialogs/DeviceRows.h"

#include "ZelLogger/Logger.h"
#include "translation/IController.h"
#include "translation/TranslationExceptions.h"
#include "ui/DesktopMessageBox.h"

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QTextDocument>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kLibraryCategory = "Software Token Library";

void logFailedRead(const char* what, const TranslationLayerException& failure) {
    // Kept in a variable, because constData() points into it and must stay valid during the log
    // call.
    const QByteArray text = QStringLiteral("Device dialog: %1 failed with code %2")
                                .arg(QLatin1String(what))
                                .arg(failure.code())
                                .toUtf8();
    ZelLogger::Logger::logError(kLibraryCategory, text.constData());
}

// Returns what the read returns, or a value-initialised result of the same type after a failure,
// which is a null pointer for a pointer type. An exception of neither caught kind passes through.
template <typename Read>
auto guardedRead(const char* what, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const TranslationLayerException& failure) {
        logFailedRead(what, failure);
    } catch (const std::exception&) {
        ZelLogger::Logger::logError(kLibraryCategory, "Device dialog: a read failed");
    }
    return {};
}

}  // namespace

bool isSoftwareDevice(const TranslationDeviceInfo& device) {
    // An exact text comparison: the constant must keep the braces and lower-case digits that
    // QUuid::toString() writes.
    return device.GetGuid().toString() == QLatin1String(ZEL_DEVICE_GUID);
}

QIcon deviceIcon(const TranslationDeviceInfo& device) {
    if (!device.iconData().isEmpty()) {
        const QImage picture = QImage::fromData(device.iconData());
        // Data that does not decode gives a null image and falls through to the built-in icon, as
        // missing data does.
        if (!picture.isNull()) return QIcon(QPixmap::fromImage(picture));
    }
    return QIcon(QString::fromLatin1(kFallbackDeviceIcon));
}

TransDeviceListPtr readDevices(ITranslationLayerAccessor* accessor) {
    return guardedRead("getDevices", [accessor] { return accessor->getDevices(); });
}

TransTokenMapPtr readTokens(ITranslationLayerAccessor* accessor) {
    return guardedRead("getTokens", [accessor] { return accessor->getTokens(); });
}

TransDevicePtr readTokenDevice(ITranslationLayerAccessor* accessor, const QString& serial) {
    // The serial can be captured by reference, since the lambda runs before guardedRead returns.
    return guardedRead("getTokenDevice", [accessor, &serial] { return accessor->getTokenDevice(serial); });
}

// Ends after a success or when the user declines to retry. The device is used without a null
// check, so the caller must pass a real one.
void enableDeviceWithRetry(QWidget* parent, IController& controller, const TransDevicePtr& device,
                           const QString& enabledText, const QString& failedText) {
    for (;;) {
        try {
            controller.activateDevice(device->GetGuid());
            (void)showTokenMessageBox(parent, enabledText, kMessageIconInformation, kMessageButtonsOk, QMessageBox::Ok);
            return;
        } catch (const TranslationLayerException&) {
            const bool retry = showTokenMessageBox(parent, failedText, kMessageIconCritical, kMessageButtonsRetryCancel,
                                                   QMessageBox::Cancel);
            if (!retry) return;
        }
    }
}

}  // namespace ZEL::Tavolix
