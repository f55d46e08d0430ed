/*
 * Shows a modal error box with a single OK button and returns once the user has closed it.
 */
#include "dialogs/DialogParts.h"

#include "ui/TokenMessageBox.h"

#include <QMessageBox>

namespace ZEL::Tavolix {

void showCriticalMessage(QWidget* parent, const QString& text) {
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, text, kMessageIconCritical, parent);
    static_cast<void>(box.exec());
}

}  // namespace ZEL::Tavolix
