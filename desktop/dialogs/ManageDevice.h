#pragma once

// The "Token Storage Devices" dialog: every device the token engine reports, the software-token
// store's first, with the chosen device's name, serial number, type and tokens, and two actions
// on it: enable it and change its device password. Reads go through the in-process accessor,
// changes through a controller of its own, whose refresh signal redraws the dialog.

#include "dialogs/DeviceRows.h"
#include "translation/Controller.h"

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class ManageDeviceDialog;
}

namespace ZEL::Tavolix {

class ManageDevice : public QDialog {
    Q_OBJECT
public:
    ManageDevice(const QString& tokenSerial, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ManageDevice() override;

    // While the dialog still waits for the library its devices are not known: none are missing.
    bool hasNoDevices() const { return !m_waiting && (!m_deviceList || m_deviceList->isEmpty()); }
    // The library was busy when the dialog opened: it says so and reads once the library is free.
    bool isWaitingForLibrary() const { return m_waiting; }

public slots:
    void on_okButton_clicked();
    void on_enableButton_clicked();
    void on_pwdButton_clicked();
    void on_helpLabel_linkActivated(const QString& link);
    void on_contentsWidget_currentRowChanged(int row);
    void refreshDeviceMenu();

private:
    // Reads the devices (and the token's device) when the library is free; until then the
    // dialog says that it waits and asks again a moment later.
    void readWhenFree();
    bool showsPasswordButton(const TranslationDeviceInfo& device) const;
    QString detailsOf(const TranslationDeviceInfo& device);

    ITranslationLayerAccessor* accessor = nullptr;
    std::unique_ptr<Ui::ManageDeviceDialog> m_form;
    Controller controller;
    TransDevicePtr currentDevice;
    TransDeviceListPtr m_deviceList;
    TransTokenMapPtr tokenMap;
    QString m_tokenSerial;
    bool m_waiting = false;
    QTimer m_retry;
};

}  // namespace ZEL::Tavolix
