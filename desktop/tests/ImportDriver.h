#pragma once

// What the orchestrator's tests share: a script of the user's answers to every dialog an
// import shows, the driver that gives them from inside each dialog's own event loop and keeps
// what each dialog showed, and signed token files of the Python second implementation.

#include "TokenFileSupport.h"
#include "dialogs/SelectDevice.h"
#include "harness/ModalDriver.h"
#include "import/ImportConfirmation.h"
#include "import/InstallToken.h"
#include "import/SuperHeroImport.h"
#include "import/TokenFilePassword.h"
#include "MessageBoxProbe.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zel::test {

// What the user answers, in order, to each kind of dialog the import shows, and what each
// dialog showed.
struct Script {
    QStringList passwords;        // typed into each Enter File Password dialog; "<cancel>" cancels
    QStringList boxAnswers;       // the button pressed in each message box
    QStringList confirmations;    // "ok", "rename" or "close" for each confirmation
    // For each Import Token dialog shown: the button clicked ("cancelButton_defaultPage", ...);
    // with no entry left the dialog is rejected as its window's close control would.
    QStringList importDialog;
    // The device row chosen in each Select Device dialog, by its name; "<cancel>" cancels; with
    // no entry left the first row is chosen.
    QStringList devices;

    QStringList boxes;            // what each message box said
    QList<QStringList> boxButtons;  // the buttons each message box showed
    QStringList boxDefaults;      // the default button of each message box
    QList<int> boxIcons;          // the icon kind of each message box
    QStringList confirmed;        // the confirmation texts
    QList<QStringList> deviceRows;  // "name|Enabled" rows of each Select Device dialog shown
    int passwordDialogs = 0;
    QList<int> importPages;       // the page each Import Token dialog opened on
    int importDialogs = 0;
    int deviceDialogs = 0;
};

inline QStringList selectDeviceRows(const QTreeWidget* tree) {
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        rows << tree->topLevelItem(i)->text(0) + QLatin1Char('|') + tree->topLevelItem(i)->text(1);
    return rows;
}

// Answers every dialog of an import as the script says while it lives. A dialog nobody
// expected would hang the test: the watchdog closes it and fails.
class Driver {
public:
    explicit Driver(Script& script) : m_script(script) {
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            while (QWidget* stuck = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unanswered dialog " << stuck->metaObject()->className();
                stuck->close();
                if (auto* dialog = qobject_cast<QDialog*>(stuck)) dialog->reject();
            }
        });
        m_watchdog.start(kWaitMs);
    }

private:
    Script& m_script;
    ModalAnswerer<ZEL::Tavolix::TokenMessageBox> m_boxes{[this](ZEL::Tavolix::TokenMessageBox* box) {
        m_script.boxes << messageText(box);
        m_script.boxButtons << shownButtons(box);
        m_script.boxDefaults << defaultButtonText(box);
        m_script.boxIcons << shownIconKind(box);
        const QString answer = m_script.boxAnswers.isEmpty() ? QStringLiteral("OK") : m_script.boxAnswers.takeFirst();
        if (!shownButtons(box).contains(answer)) {
            ADD_FAILURE() << "no button " << answer.toStdString() << " in " << shownButtons(box).join(",").toStdString()
                          << " of " << messageText(box).toStdString();
            return static_cast<void>(box->reject());
        }
        pressMessageButton(box, answer);
    }};
    ModalAnswerer<ZEL::Tavolix::TokenFilePassword> m_passwords{[this](ZEL::Tavolix::TokenFilePassword* dialog) {
        ++m_script.passwordDialogs;
        const QString typed = m_script.passwords.isEmpty() ? QStringLiteral("<cancel>") : m_script.passwords.takeFirst();
        if (typed == "<cancel>") return click(dialog, "cancelButton");
        type(dialog, "pwdLine", typed);
        click(dialog, "okButton");
    }};
    ModalAnswerer<ZEL::Tavolix::ImportConfirmation> m_confirmations{[this](ZEL::Tavolix::ImportConfirmation* dialog) {
        m_script.confirmed << dialog->findChild<QLabel*>("importConfirmLabel")->text();
        const QString how = m_script.confirmations.isEmpty() ? QStringLiteral("ok") : m_script.confirmations.takeFirst();
        if (how == "close") return static_cast<void>(dialog->close());
        click(dialog, how == "rename" ? "changeNameButton" : "okButton");
    }};
    ModalAnswerer<ZEL::Tavolix::SelectDevice> m_devices{[this](ZEL::Tavolix::SelectDevice* dialog) {
        ++m_script.deviceDialogs;
        auto* tree = dialog->findChild<QTreeWidget*>("treeWidget");
        m_script.deviceRows << selectDeviceRows(tree);
        const QString wanted = m_script.devices.isEmpty() ? QString() : m_script.devices.takeFirst();
        if (wanted == "<cancel>") return click(dialog, "cancelButton");
        QTreeWidgetItem* row = tree->topLevelItem(0);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == wanted) row = tree->topLevelItem(i);
        tree->setCurrentItem(row);
        click(dialog, "okButton");
    }};
    QTimer m_watchdog;
    ModalAnswerer<ZEL::Tavolix::InstallToken> m_importDialogs{[this](ZEL::Tavolix::InstallToken* dialog) {
        ++m_script.importDialogs;
        m_script.importPages << dialog->findChild<QStackedWidget*>("pagesWidget")->currentIndex();
        if (m_script.importDialog.isEmpty()) return dialog->reject();
        click(dialog, m_script.importDialog.takeFirst().toLatin1().constData());
    }};
};

// A token of a test file: its serial, the file's password as its own seed password (empty
// for none), and optionally the device serial number it is bound to and its death date. The
// members after the serial start empty, so a test names only what it needs: FileToken{"serial"}.
struct FileToken {
    std::string serial;
    std::string password{};
    std::string binding{};
    std::string deathDate = "20991231";
};

// Writes a signed token file of the Python second implementation; `password` protects the
// file and, when given, each token's seed. Every seed is FIPS-197 Appendix C.1's key.
inline std::filesystem::path writeSignedTokenFile(const std::filesystem::path& path, const Signer& signer,
                                                  const std::string& password, const std::vector<FileToken>& tokens) {
    ModelFile file;
    file.password = password;
    file.signer = signer;
    for (const FileToken& t : tokens) {
        ModelToken token;
        token.serial = t.serial;
        token.seedHex = "000102030405060708090a0b0c0d0e0f";
        if (!password.empty()) token.protectPassword = password;
        token.deathDate = t.deathDate;
        if (!t.binding.empty()) token.attributes = {{"DeviceSerialNumber", t.binding}};
        file.tokens.push_back(token);
    }
    writeModelFile(path, file);
    return path;
}

// Waits for the orchestrator's `complete`; false after the wait limit.
inline bool completed(QSignalSpy& complete) {
    return QTest::qWaitFor([&] { return complete.count() > 0; }, kWaitMs);
}

// The serial of the token a `complete` (or `tokenRename`) carried; empty for none.
inline QString serialOf(const QSignalSpy& spy, int at = 0) {
    const auto token = spy.at(at).at(0).value<ZEL::Tavolix::TransTokenPtr>();
    return token ? token->serialNumber() : QString();
}

// Runs an action once the progress meter shows: the file has been read then, and the worker
// is about to import.
class WhenImporting {
public:
    WhenImporting(ZEL::Tavolix::SuperHeroImport& orchestrator, std::function<void()> act) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &orchestrator, act] {
            if (!orchestrator.progressMeter()->isVisible()) return;
            m_timer.stop();
            act();
        });
        m_timer.start();
    }
    WhenImporting(const WhenImporting&) = delete;
    WhenImporting& operator=(const WhenImporting&) = delete;

private:
    QTimer m_timer;
};

}  // namespace zel::test
