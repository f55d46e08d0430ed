/*
 * Fills a two-column tree with the devices a token may go to and records the one chosen.
 * refreshDeviceMenu reads the list and builds the rows, once from the constructor and again on
 * each refresh signal of the controller. A row holds texts and a GUID but no device pointer, so
 * the Enable action goes from the selected row back to its device through m_deviceList. The choice
 * is a name and a GUID, set by OK or by a refresh that lists a single, enabled device, and emptied
 * by Cancel.
 */
#include "dialogs/SelectDevice.h"

#include "ui_SelectDeviceDialog.h"

#include "ZelLogger/Logger.h"
#include "dialogs/DialogFrame.h"
#include "localisation/Localisation.h"
#include "platform/MachineBiometrics.h"
#include "translation/TranslationFactories.h"
#include "ui/DesktopMessageBox.h"

#include <QMessageBox>
#include <QTreeWidgetItem>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kHelpTopic = "selecting_a_token_storage_device.htm";
constexpr const char* kLibraryCategory = "Software Token Library";
constexpr int kNameColumn = 0;
// The text in this column is also the row's state: the selection and OK handlers compare it with
// the translated "Enabled", so all three places must use the same string.
constexpr int kEnabledColumn = 1;
constexpr int kNameColumnWidth = 200;
// Where a row keeps the GUID of its device.
constexpr int kDeviceGuidRole = Qt::UserRole;

void trace(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    ZelLogger::Logger::logDebug(kLibraryCategory, bytes.constData());
}

}  // namespace

SelectDevice::SelectDevice(const QString& deviceBinding, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      accessor(getTranslationLayerAccessor(kInProcessModel)),
      m_deviceBinding(deviceBinding),
      m_form(std::make_unique<Ui::SelectDeviceDialog>()) {
    trace(QStringLiteral("**** IN SelectDevice Constructor"));
    connect(&controller, &IController::deviceRefreshEvent, this, &SelectDevice::refreshDeviceMenu);
    m_form->setupUi(this);
    m_form->treeWidget->header()->hide();
    m_form->treeWidget->setColumnCount(2);
    m_form->treeWidget->setColumnWidth(kNameColumn, kNameColumnWidth);
    m_form->treeWidget->setAlternatingRowColors(false);
    // Rows stay in the order they are made, the software device first.
    m_form->treeWidget->setSortingEnabled(false);
    m_form->enableButton->hide();
    m_form->okButton->setDefault(true);
    frameDesktopDialog(this);
    refreshDeviceMenu();
    // The refresh above may already have recorded a choice; the dialog's result still reads
    // Rejected until OK accepts one.
    setResult(QDialog::Rejected);
}

SelectDevice::~SelectDevice() = default;

// A failed lookup leaves the identity empty, which would equal an empty binding. The caller
// therefore tests for an empty binding first, so that a failure never counts as a match.
bool SelectDevice::isBoundToUser() const {
    QString identity;
    const std::shared_ptr<ZEL::Platform::AbstractMachineBiometrics> machine = ZEL::Platform::createMachineBiometrics();
    if (!machine || !machine->userSid(&identity)) identity.clear();
    return m_deviceBinding.compare(identity, Qt::CaseInsensitive) == 0;
}

void SelectDevice::refreshDeviceMenu() {
    // Clearing deletes the row items, so no row pointer may be kept across a refresh. If the read
    // then fails, the tree stays empty.
    m_form->treeWidget->clear();
    m_deviceList = readDevices(accessor);
    if (!m_deviceList) {
        trace(QStringLiteral("In refreshDeviceMenu() -- m_deviceList.get() == NULL"));
        return;
    }
    trace(QStringLiteral("In refreshDeviceMenu() -- m_deviceList.get() != NULL"));
    trace(QStringLiteral("In refreshDeviceMenu() -- m_deviceList->size() = %1").arg(m_deviceList->size()));
    // The software device trades places with the first entry, nothing else shifts: hardware A,
    // hardware B, software S become S, B, A. A list that already starts with it needs no swap,
    // hence the start at 1.
    if (m_deviceList->size() >= 2) {
        for (qsizetype i = 1; i < m_deviceList->size(); ++i) {
            const TransDevicePtr& device = m_deviceList->at(i);
            if (device && isSoftwareDevice(*device)) {
                m_deviceList->swapItemsAt(0, i);
                break;
            }
        }
    }
    const bool boundToUser = !m_deviceBinding.isEmpty() && isBoundToUser();
    int enabledCount = 0;
    int deviceCount = 0;
    QString lastName;
    QUuid lastGuid;
    for (const TransDevicePtr& device : *m_deviceList) {
        if (!device) continue;
        // A device qualifies by its own match or because the binding names the current user, which
        // admits every read-write device. With an empty binding boundToUser is false and the
        // device's answer alone decides.
        const bool bound = device->IsTokenBoundToDevice(m_deviceBinding);
        if (!bound && !boundToUser) continue;
        if (device->GetMode() != MODE_READ_WRITE) continue;
        if (!m_deviceBinding.isEmpty()) m_boundToDevice = true;
        QTreeWidgetItem* row = nullptr;
        if (isSoftwareDevice(*device)) {
            row = new QTreeWidgetItem;
            m_form->treeWidget->insertTopLevelItem(0, row);
        } else {
            row = new QTreeWidgetItem(m_form->treeWidget);
        }
        row->setIcon(kNameColumn, deviceIcon(*device));
        row->setText(kNameColumn, device->name());
        row->setData(kNameColumn, kDeviceGuidRole, device->GetGuid());
        if (device->enabled()) {
            row->setText(kEnabledColumn, tr("Enabled"));
            ++enabledCount;
        }
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        lastName = device->name();
        lastGuid = device->GetGuid();
        ++deviceCount;
    }
    trace(QStringLiteral("In refreshDeviceMenu() -- enabledCount = %1, deviceCount = %2")
              .arg(enabledCount)
              .arg(deviceCount));
    // Only a single listed device that is also enabled is chosen without a click. Two listed
    // devices with one enabled give counts of 2 and 1, and the user must choose.
    if (deviceCount == 1 && enabledCount == 1) {
        m_onlyOneDevice = true;
        m_selectedDeviceName = lastName;
        m_selectedDeviceGuid = lastGuid;
    }
}

QTreeWidgetItem* SelectDevice::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_form->treeWidget->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Accepts the null that selectedRow returns when nothing is selected, so callers need to test only
// the device.
TransDevicePtr SelectDevice::deviceOfRow(const QTreeWidgetItem* row) const {
    if (row == nullptr || !m_deviceList) return {};
    const QUuid guid = row->data(kNameColumn, kDeviceGuidRole).toUuid();
    for (const TransDevicePtr& device : *m_deviceList)
        if (device && device->GetGuid() == guid) return device;
    return {};
}

// A recorded choice counts only while the current list still holds a device with that GUID and
// name; otherwise the answer is a null GUID.
QUuid SelectDevice::selectedDeviceGuid() const {
    if (!m_deviceList || m_selectedDeviceName.isEmpty()) return {};
    // The device chosen, by its own GUID: a device of the same name elsewhere in the list is
    // another device.
    for (const TransDevicePtr& device : *m_deviceList)
        if (device && device->GetGuid() == m_selectedDeviceGuid && device->name() == m_selectedDeviceName)
            return m_selectedDeviceGuid;
    return {};
}

void SelectDevice::on_treeWidget_itemSelectionChanged() {
    const QTreeWidgetItem* row = selectedRow();
    if (row == nullptr) {
        m_form->enableButton->hide();
        return;
    }
    m_form->enableButton->setVisible(row->text(kEnabledColumn) != tr("Enabled"));
    m_form->treeWidget->setAccessibleName(tr("%1 %2").arg(row->text(kNameColumn), row->text(kEnabledColumn)));
}

void SelectDevice::on_okButton_clicked() {
    const QTreeWidgetItem* row = selectedRow();
    if (row == nullptr) {
        (void)showTokenMessageBox(this, tr("You must choose a device."), kMessageIconWarning, kMessageButtonsOk,
                                  QMessageBox::Ok);
        return;
    }
    if (row->text(kEnabledColumn) == tr("Enabled")) {
        m_selectedDeviceName = row->text(kNameColumn);
        m_selectedDeviceGuid = row->data(kNameColumn, kDeviceGuidRole).toUuid();
        done(QDialog::Accepted);
        return;
    }
    (void)showTokenMessageBox(this, tr("Selected device must be enabled first."), kMessageIconInformation,
                              kMessageButtonsOk, QMessageBox::Ok);
}

void SelectDevice::on_enableButton_clicked() {
    // This is a pointer of its own, not a reference into m_deviceList, because a refresh signal
    // from the controller replaces that list.
    const TransDevicePtr device = deviceOfRow(selectedRow());
    if (!device) return;
    enableDeviceWithRetry(this, controller, device, tr("%1 successfully enabled.").arg(device->name()),
                          tr("Failed to enable %1.").arg(device->name()));
}

// This also drops a choice that refreshDeviceMenu made by itself; with the name empty,
// selectedDeviceGuid answers null.
void SelectDevice::on_cancelButton_clicked() {
    m_selectedDeviceName.clear();
    m_selectedDeviceGuid = QUuid();
}

void SelectDevice::on_helpLabel_linkActivated(const QString&) { showHelpFile(QString::fromLatin1(kHelpTopic)); }

}  // namespace ZEL::Tavolix
