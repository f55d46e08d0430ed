/*
 * Queues the raise as a zero timer before exec(), so that it fires in the loop exec() starts.
 */
#include "import/RaisedDialog.h"

#include "ui/DesktopMessageBox.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace ZEL::Tavolix {

int execRaised(QDialog& dialog) {
    QPointer<QDialog> shown(&dialog);
    QTimer::singleShot(0, &dialog, [shown] {
        if (shown && shown->isVisible()) raiseToForeground(shown);
    });
    return dialog.exec();
}

}  // namespace ZEL::Tavolix
