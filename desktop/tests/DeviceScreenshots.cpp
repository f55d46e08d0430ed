// Pictures of the two device dialogs under a virtual X server, over the real API, the store
// plug-in and the scripted plug-in's devices; kept in the build folder.

#include "DeviceFixture.h"

#include "dialogs/ManageDevice.h"
#include "dialogs/SelectDevice.h"
#include "startup/StartupLook.h"
#include "WindowShot.h"

#include <QListWidget>
#include <QTreeWidget>

namespace zel::test {
namespace {

class DeviceShots : public DeviceDialogs {};

TEST_F(DeviceShots, TokenStorageDevices) {
    store({labelled(QString::fromLatin1(kStoreToken), QStringLiteral("Work token"))});
    scripted::Device& a = device(kDeviceA, "Key fob");
    a.tokens = {token("2000", "Fob token")};
    a.icon = redPng();
    device(kDeviceB, "Spare device").enabled = false;
    ManageDevice dialog{QString::fromLatin1(kStoreToken)};
    shoot(dialog, "dialog-token-storage-devices");
    ManageDevice disabled{QString()};
    auto* list = disabled.findChild<QListWidget*>("contentsWidget");
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == "Spare device") list->setCurrentRow(row);
    shoot(disabled, "dialog-token-storage-devices-disabled");
}

TEST_F(DeviceShots, SelectDevice) {
    device(kDeviceA, "Key fob");
    device(kDeviceB, "Spare device").enabled = false;
    SelectDevice dialog{QString()};
    auto* tree = dialog.findChild<QTreeWidget*>("treeWidget");
    tree->setCurrentItem(tree->topLevelItem(0));
    shoot(dialog, "dialog-select-device");
}

}  // namespace
}  // namespace zel::test

// Dressed as the application dresses itself at start-up: its style sheet, style and icon.
int main(int argc, char** argv) {
    return zel::test::runScreenshotTests(argc, argv, &ZEL::Tavolix::applyApplicationLook);
}
