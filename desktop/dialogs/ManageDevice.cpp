/*
 * Lists the devices, shows the selected one with its tokens, and lets the user enable it or change
 * its password. The constructor starts readWhenFree, which polls while the library is busy and
 * then calls refreshDeviceMenu; later refresh events from the controller go there directly. A
 * refresh reads devices and tokens again, rebuilds the rows and selects one, and the row-change
 * slot then sets currentDevice, the buttons and the details. The button slots act on
 * currentDevice, so it must follow the visible row.
 */
#include "dialogs/ManageDevice.h"

#include "ui_ManageDeviceDialog.h"

#include "dialogs/DialogFrame.h"
#include "localisation/Localisation.h"
#include "settings/DesktopSettings.h"
#include "translation/LibraryBusy.h"
#include "translation/TranslationFactories.h"
#include "ui/DesktopMessageBox.h"

#include <QListWidgetItem>
#include <QMessageBox>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kHelpTopic = "managedevices.htm";
// What the library answers when a device cannot take a password, and when its tokens went
// with its password.
constexpr int kPasswordsNotSupported = 39;
constexpr int kDeviceTokensRemoved = 47;
// How often a dialog that waits for a busy library asks again.
constexpr int kLibraryRetryMs = 250;

// Escapes the text, since it goes into HTML, and uses the same half width as the table's head
// cells, so that the columns line up.
QString cell(const QString& text) {
    return QStringLiteral("<td width=\"50%\" align=\"left\">") + text.toHtmlEscaped() + QStringLiteral("</td>");
}

}  // namespace

ManageDevice::ManageDevice(const QString& tokenSerial, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      accessor(getTranslationLayerAccessor(kInProcessModel)),
      m_form(std::make_unique<Ui::ManageDeviceDialog>()),
      m_tokenSerial(tokenSerial) {
    m_form->setupUi(this);
    m_form->deviceTextEdit->setLineWrapMode(QTextEdit::NoWrap);
    frameDesktopDialog(this);
    // Single shot, so each busy answer arms exactly one more try and polling ends by itself once
    // the library is free.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kLibraryRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ManageDevice::readWhenFree);
    readWhenFree();
    // Connected after the first read, so a refresh event cannot start a second one in the middle
    // of it.
    connect(&controller, &IController::deviceRefreshEvent, this, &ManageDevice::refreshDeviceMenu);
}

void ManageDevice::readWhenFree() {
    if (tokenLibraryBusy()) {
        // The buttons and the text are set on the first busy answer only; later tries just start
        // the timer again.
        if (!m_waiting) {
            m_waiting = true;
            m_form->enableButton->hide();
            m_form->pwdButton->hide();
            const QString waiting =
                tr("The token library is busy with another task, such as a token import. The devices are shown "
                   "as soon as it is done.");
            m_form->deviceTextEdit->setPlainText(waiting);
            m_form->deviceTextEdit->setAccessibleName(waiting);
        }
        m_retry.start();
        return;
    }
    // Must be cleared before the refresh below, which returns at once while it is set.
    m_waiting = false;
    // Makes the token's device the current one, so the refresh selects its row. If the read fails
    // this is null and the first row is taken.
    if (!m_tokenSerial.isEmpty()) currentDevice = readTokenDevice(accessor, m_tokenSerial);
    refreshDeviceMenu();
}

ManageDevice::~ManageDevice() = default;

bool ManageDevice::showsPasswordButton(const TranslationDeviceInfo& device) const {
    // The policy takes the button from the software device alone: another device that can take a
    // password keeps it whatever the policy says.
    return device.passwordCapable() && !(isSoftwareDevice(device) && policyDisableSetDevicePassword());
}

void ManageDevice::refreshDeviceMenu() {
    if (m_waiting) return;  // read once the library is free

    // Rows change below: the current-row signal must not read a list half rebuilt.
    {
        const QSignalBlocker quiet(m_form->contentsWidget);
        m_form->contentsWidget->clear();
    }
    m_form->deviceTextEdit->clear();
    m_deviceList = readDevices(accessor);
    tokenMap = readTokens(accessor);
    if (m_deviceList) {
        // Empty entries are dropped; the software device goes first, swapped with the one
        // there, and the others keep the engine's order.
        m_deviceList->removeAll(TransDevicePtr());
        for (qsizetype i = 0; i < m_deviceList->size(); ++i) {
            if (isSoftwareDevice(*m_deviceList->at(i))) {
                // For devices A, B, S with S the software device, the swap gives S, B, A.
                if (i != 0) m_deviceList->swapItemsAt(0, i);
                break;
            }
        }
    }
    int currentRow = 0;
    if (m_deviceList) {
        const QSignalBlocker quiet(m_form->contentsWidget);
        for (qsizetype row = 0; row < m_deviceList->size(); ++row) {
            const TranslationDeviceInfo& device = *m_deviceList->at(row);
            auto* item = new QListWidgetItem(deviceIcon(device), device.name(), m_form->contentsWidget);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // Compared by GUID, not by pointer, because the list has just been read again and may
            // hold new records. Without a match, row 0 stays the choice.
            if (currentDevice && currentDevice->GetGuid() == device.GetGuid()) currentRow = static_cast<int>(row);
        }
    }
    if (hasNoDevices()) {
        m_form->enableButton->hide();
        m_form->pwdButton->hide();
        return;
    }
    // Making the row current shows its device; a row that already was is shown here.
    if (m_form->contentsWidget->currentRow() == currentRow) {
        on_contentsWidget_currentRowChanged(currentRow);
    } else {
        m_form->contentsWidget->setCurrentRow(currentRow);
    }
    m_form->pwdButton->setVisible(currentDevice && showsPasswordButton(*currentDevice));
}

void ManageDevice::on_contentsWidget_currentRowChanged(int row) {
    m_form->deviceTextEdit->clear();
    // Qt passes -1 when no row is current, and the list is null after a failed read or after OK.
    if (!m_deviceList || row < 0 || row >= m_deviceList->size()) return;
    currentDevice = m_deviceList->at(row);
    m_form->enableButton->setVisible(!currentDevice->enabled());
    m_form->pwdButton->setVisible(showsPasswordButton(*currentDevice));
    m_form->deviceTextEdit->setHtml(detailsOf(*currentDevice));
    m_form->contentsWidget->setAccessibleName(currentDevice->name());
    // Taken from the plain text once the HTML is set, so that a screen reader does not read out
    // tags.
    m_form->deviceTextEdit->setAccessibleName(m_form->deviceTextEdit->toPlainText());
}

QString ManageDevice::detailsOf(const TranslationDeviceInfo& device) {
    // Names and numbers come from token files and plug-ins: escaped, so they read as written.
    QString html = tr("Device Name: ") + device.name().toHtmlEscaped() + QStringLiteral("<br>") +
                   tr("Device Serial Number:") + QStringLiteral(" ") + device.serialNumber().toHtmlEscaped() +
                   QStringLiteral("<br>") + tr("Device Type:") + QStringLiteral(" ") +
                   device.classGuid().toString() + QStringLiteral("<br>");
    if (!tokenMap || tokenMap->isEmpty()) return html;
    bool anyRow = false;
    for (auto it = tokenMap->constBegin(); it != tokenMap->constEnd(); ++it) {
        if (!it.value()) continue;
        // Asks for the holder once for each token, with the map's key as the serial. A failed read
        // gives null, and the token is left out.
        const TransDevicePtr holder = readTokenDevice(accessor, it.key());
        if (!holder || holder->GetGuid() != device.GetGuid()) continue;
        // The table is opened at the first token that belongs to this device, so a device without
        // tokens gets no empty table; the closing tags depend on the same flag.
        if (!anyRow) {
            html += QStringLiteral(
                        "<center><table border = \"0\" width=\"90%\" cellspacing = \"0\" cellpadding = \"3\">") +
                    QStringLiteral("<tr><th width=\"50%\" align=\"left\">") + tr("Token Name") +
                    QStringLiteral("</th><th width=\"50%\" align=\"left\">") + tr("Token Serial Number") +
                    QStringLiteral("</th></tr>");
            anyRow = true;
        }
        html += QStringLiteral("<tr>") + cell(it.value()->displayName()) + cell(it.value()->serialNumber()) +
                QStringLiteral("</tr>");
    }
    if (anyRow) html += QStringLiteral("</table></center>");
    return html;
}

void ManageDevice::on_enableButton_clicked() {
    if (!currentDevice) return;
    // Held here: a refresh while a message is up may replace the current device.
    const TransDevicePtr device = currentDevice;
    enableDeviceWithRetry(this, controller, device, tr("%1 successfully enabled.").arg(device->name()),
                          tr("Failed to enable %1.").arg(device->name()));
}

void ManageDevice::on_pwdButton_clicked() {
    if (!currentDevice) return;
    const TransDevicePtr device = currentDevice;
    // A success shows no message here. Of the failures, one code has its own text, one closes the
    // dialog without a message because the device's tokens are gone, and any other names the
    // device.
    try {
        controller.changeDeviceProtection(device->GetGuid());
    } catch (const TranslationLayerException& failure) {
        if (failure.code() == kPasswordsNotSupported) {
            (void)showTokenMessageBox(this, tr("Passwords are not supported for this device."), kMessageIconCritical,
                                      kMessageButtonsOk, QMessageBox::Ok);
        } else if (failure.code() == kDeviceTokensRemoved) {
            close();
        } else {
            (void)showTokenMessageBox(this, tr("Failed to change password on %1.").arg(device->name()),
                                      kMessageIconCritical, kMessageButtonsOk, QMessageBox::Ok);
        }
    }
}

void ManageDevice::on_okButton_clicked() {
    // With both records dropped, the row and button slots return at their null checks if they are
    // called afterwards.
    currentDevice.reset();
    m_deviceList.reset();
}

void ManageDevice::on_helpLabel_linkActivated(const QString&) { showHelpFile(QString::fromLatin1(kHelpTopic)); }

}  // namespace ZEL::Tavolix
