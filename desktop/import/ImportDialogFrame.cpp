/*
 * Applies common window settings to a dialog whose form is already set up, since its current size
 * becomes final.
 */
#include "import/ImportDialogFrame.h"

#include <QApplication>
#include <QDialog>

namespace ZEL::Tavolix {

void frameImportDialog(QDialog* dialog, Qt::WindowFlags flags) {
    // The help button is masked out last, so the caller's flags cannot restore it.
    dialog->setWindowFlags((dialog->windowFlags() | flags) & ~Qt::WindowContextHelpButtonHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(dialog->size());
    dialog->setWindowIcon(QApplication::windowIcon());
}

}  // namespace ZEL::Tavolix
