/*
 * Sets up a dialog's frame in one call, to be made after setupUi, since setFixedSize freezes the
 * size the dialog has then.
 */
#include "dialogs/DialogFrame.h"

#include "resources/DesktopResources.h"

#include <QApplication>
#include <QDialog>

namespace ZEL::Tavolix {

void frameDesktopDialog(QDialog* dialog) {
    ensureDesktopResources();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(dialog->size());
    dialog->setWindowIcon(QApplication::windowIcon());
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

}  // namespace ZEL::Tavolix
