/*
 * Runs a message box modally and reduces its result to whether the user accepted it.
 */
#include "ui/PluginMessageBox.h"

namespace ZEL::Store {

bool showTokenMessageBox(QWidget* parent, const QString& text, int iconKind, int buttonSet, int defaultButton) {
    ZEL::Tavolix::TokenMessageBox box(buttonSet, defaultButton, text, iconKind, parent);
    return box.exec() == QDialog::Accepted;
}

}  // namespace ZEL::Store
