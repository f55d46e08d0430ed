#pragma once

// The "Token Expiration Notification" dialog: tells that one or more tokens will expire within
// some days or have expired and, when the administrator names a renewal page, links to it. The
// caller's expiry check decides the kind of notice; the dialog formats and shows it.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class expirationNotificationDialog;
}

namespace ZEL::Tavolix {

enum ExpirationNoticeKind : int {
    kOneTokenWillExpire = 0,
    kTokensWillExpire = 1,
    kOneTokenExpired = 2,
    kTokensExpired = 3,
};

class ExpirationNotification : public QDialog {
    Q_OBJECT
public:
    ExpirationNotification(int kind, const QString& tokenName, int days, QWidget* parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~ExpirationNotification() override;

    // The message for a kind of notice; empty for an unknown kind, and for a single token's
    // notice without a name.
    static QString message(int kind, const QString& tokenName, int days);

public slots:
    // The label opens the link itself.
    void linkClicked(const QString& link);

private:
    QString m_renewalUrl;
    std::unique_ptr<Ui::expirationNotificationDialog> m_form;
};

}  // namespace ZEL::Tavolix
