#pragma once

// What the two device dialogs share: the software-token store's device and how a device is
// told apart, the picture a device row shows, and the safe way to read the device list.

#include "translation/ITranslationLayerAccessor.h"
#include "translation/IController.h"

#include <QIcon>
#include <QString>

class QWidget;

namespace ZEL::Tavolix {

// The single device the software-token store serves, as QUuid::toString() writes it.
inline constexpr const char* ZEL_DEVICE_GUID = "{5de1824c-d63e-4d00-98d6-63bd82781cc9}";
inline constexpr const char* kFallbackDeviceIcon = ":/PeloraMainWindow/images/3rdparty_device.png";

bool isSoftwareDevice(const TranslationDeviceInfo& device);

// The device's own picture, or the fallback when it brings none or none that decodes.
QIcon deviceIcon(const TranslationDeviceInfo& device);

// Enables the device through the controller and says so; a failure offers Retry as often as
// the user asks. The texts come translated in the calling dialog's own context.
void enableDeviceWithRetry(QWidget* parent, IController& controller, const TransDevicePtr& device,
                           const QString& enabledText, const QString& failedText);

// A read of the translation layer that fails is logged and taken as nothing read: a dialog
// slot must not let an exception out into the event loop.
TransDeviceListPtr readDevices(ITranslationLayerAccessor* accessor);
TransTokenMapPtr readTokens(ITranslationLayerAccessor* accessor);
TransDevicePtr readTokenDevice(ITranslationLayerAccessor* accessor, const QString& serial);

}  // namespace ZEL::Tavolix
