#pragma once

// Scripting the web dialogs: run one modally with a script that acts inside its event loop,
// press OK and collect the messages it shows, read what a dialog shows.

#include "harness/ModalDriver.h"
#include "ui/TokenMessageBox.h"
#include "MessageBoxProbe.h"

#include <QDesktopServices>
#include <QSettings>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <fstream>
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

// Catches what the desktop's default handler would open, for as long as it lives.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Puts one help page into the desktop install folder's "help/" and names that folder in the
// desktop's machine settings; the page's path.
inline QString installHelpPage(QSettings desktopMachine, const std::filesystem::path& install, const char* page) {
    std::filesystem::create_directories(install / "help");
    std::ofstream(install / "help" / page) << "<html></html>";
    desktopMachine.setValue("InstallDir", QString::fromStdString(install.string()) + "/");
    desktopMachine.sync();
    return QString::fromStdString((install / "help" / page).string());
}

// Activates the help link (whatever its target) and returns the local files it opened.
inline QStringList filesOpenedBy(QLabel* helpLink) {
    OpenedUrls opened;
    emit helpLink->linkActivated(QStringLiteral(" "));
    QStringList files;
    for (const QUrl& url : opened.urls) files << url.toLocalFile();
    return files;
}

}  // namespace zel::test
