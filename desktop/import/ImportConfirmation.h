#pragma once

// The confirmation of a successful token import, with the offer to rename the new token.


#include <QDialog>

#include <memory>

namespace Ui {
class importconfirmationDialog;
}

namespace ZEL::Tavolix {

class ImportConfirmation : public QDialog {
    Q_OBJECT
public:
    // `tokenName` is the token's display name, `deviceName` the device that received it; both
    // are shown as plain text (they come from token files and servers).
    ImportConfirmation(const QString& tokenName, const QString& deviceName, QWidget* parent,
                       Qt::WindowFlags flags);
    ~ImportConfirmation() override;

    // True when the dialog was accepted through "Change Name".
    [[nodiscard]] bool changeNameRequested() const { return m_changeName; }

private slots:
    void on_changeNameButton_clicked();

private:
    std::unique_ptr<Ui::importconfirmationDialog> m_ui;
    bool m_changeName = false;
};

}  // namespace ZEL::Tavolix
