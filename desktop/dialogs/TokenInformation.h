#pragma once

// The "Token Information" dialog: the name, serial number and expiration date of a token and
// the name and serial number of the device that holds it; for a standard HOTP or TOTP token
// also its issuer, account, kind, hash, digits, and period or counter, in rows below. It reads
// the two records it is given and changes nothing.

#include "translation/TranslationDeviceInfo.h"
#include "translation/TranslationTokenInfo.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TokenInfoDialog;
}

namespace ZEL::Tavolix {

class TokenInformation : public QDialog {
    Q_OBJECT
public:
    TokenInformation(const TransTokenPtr& token, const TransDevicePtr& device, QWidget* parent = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~TokenInformation() override;

public slots:
    void on_helpLabel_linkActivated(const QString& link);

private:
    // The rows of a standard token's parameters, and the dialog grown to hold them.
    void addStandardRows();

    TransTokenPtr m_token;
    TransDevicePtr m_device;
    std::unique_ptr<Ui::TokenInfoDialog> m_form;
};

}  // namespace ZEL::Tavolix
