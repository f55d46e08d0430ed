#pragma once

// The "Select Device" dialog: a token import chooses the device that receives the token among
// the read-write devices that satisfy the token's device binding. A device must be enabled
// before it can be chosen; the dialog can enable it. Each row keeps its own device, so two
// devices of one name are never confused.

#include "dialogs/DeviceRows.h"
#include "translation/Controller.h"

#include <QDialog>
#include <QUuid>

#include <memory>

class QTreeWidgetItem;

namespace Ui {
class SelectDeviceDialog;
}

namespace ZEL::Tavolix {

class SelectDevice : public QDialog {
    Q_OBJECT
public:
    SelectDevice(const QString& deviceBinding, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SelectDevice() override;

    bool isBoundToDevice() const { return m_boundToDevice; }
    bool isThereOnlyOneDevice() const { return m_onlyOneDevice; }
    QString selectedDeviceName() const { return m_selectedDeviceName; }
    // The chosen device's GUID; null when none is chosen.
    QUuid selectedDeviceGuid() const;

public slots:
    void on_cancelButton_clicked();
    void on_enableButton_clicked();
    void on_helpLabel_linkActivated(const QString& link);
    void on_okButton_clicked();
    void refreshDeviceMenu();
    void on_treeWidget_itemSelectionChanged();

private:
    bool isBoundToUser() const;
    QTreeWidgetItem* selectedRow() const;
    TransDevicePtr deviceOfRow(const QTreeWidgetItem* row) const;

    QString m_selectedDeviceName;
    QUuid m_selectedDeviceGuid;
    TransDeviceListPtr m_deviceList;
    ITranslationLayerAccessor* accessor = nullptr;
    Controller controller;
    QString m_deviceBinding;
    bool m_onlyOneDevice = false;
    bool m_boundToDevice = false;
    std::unique_ptr<Ui::SelectDeviceDialog> m_form;
};

}  // namespace ZEL::Tavolix
