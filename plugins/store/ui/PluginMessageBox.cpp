#include "ui/PluginMessageBox.h"

#include "ui/TokenMessageBox.h"

namespace ZEL::Store {

static_assert(kIconCritical == ZEL::Tavolix::kMessageIconCritical && kButtonsOk == ZEL::Tavolix::kMessageButtonsOk &&
              kButtonsRetryCancel == ZEL::Tavolix::kMessageButtonsRetryCancel);

bool showTokenMessageBox(QWidget* parent, const QString& text, int iconKind, int buttonSet, int defaultButton) {
    ZEL::Tavolix::TokenMessageBox box(buttonSet, defaultButton, text, iconKind, parent);
    return box.exec() == QDialog::Accepted;
}

}  // namespace ZEL::Store
