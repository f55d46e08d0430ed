#pragma once

// Scripting the web dialogs: run one modally with a script that acts inside its event loop,
// press OK and collect the messages it shows, read what a dialog shows.

#include "harness/ModalDriver.h"
#include "ui/TokenMessageBox.h"
#include "ui/tests/MessageBoxProbe.h"

#include <QDialog>
#include <QStringList>

#include <functional>

namespace zel::test {

// Runs the dialog modally; the script acts once it is up. A dialog the script left open is
// cancelled, so a failed expectation cannot hang the test.
template <typename D>
int runModal(D& dialog, std::function<void(D*)> script) {
    whenModal<D>([script](D* shown) {
        script(shown);
        if (shown->isVisible()) shown->reject();
    });
    return dialog.exec();
}

// Clicks the button and answers every message box it brings up with OK; the messages shown.
inline QStringList clickCollectingMessages(QWidget* dialog, const char* buttonName) {
    QStringList messages;
    ModalAnswerer<ZEL::Tavolix::TokenMessageBox> answer([&messages](ZEL::Tavolix::TokenMessageBox* box) {
        messages << messageText(box);
        pressMessageButton(box, QStringLiteral("OK"));
    });
    click(dialog, buttonName);
    return messages;
}

inline QStringList pressOk(QWidget* dialog) { return clickCollectingMessages(dialog, "okButton"); }

}  // namespace zel::test
