/*
 * Builds the expiry notice in the constructor: the form, the frame, the renewal link if the policy
 * names a page, and the text. The text comes from message(), a static function that needs no
 * dialog. Which notice to show is the caller's decision, passed in as a number.
 */
#include "dialogs/ExpirationNotification.h"

#include "ui_expirationNotificationDialog.h"

#include "dialogs/DialogFrame.h"
#include "settings/DesktopSettings.h"

namespace ZEL::Tavolix {

ExpirationNotification::ExpirationNotification(int kind, const QString& tokenName, int days, QWidget* parent,
                                               Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(std::make_unique<Ui::expirationNotificationDialog>()) {
    m_form->setupUi(this);
    frameDesktopDialog(this);
    // The policy's address comes quoted, ready to stand as the link's attribute value.
    m_renewalUrl = policyTokenRenewalUrl();
    if (m_renewalUrl.isEmpty()) {
        m_form->tokenRewalLabel_webPage->hide();
    } else {
        m_form->tokenRewalLabel_webPage->setText(QStringLiteral("<a href=%1>").arg(m_renewalUrl) +
                                                 tr("Click here to request a replacement token") +
                                                 QStringLiteral("</a>"));
    }
    // An unknown kind, or a single token without a name, leaves this label blank.
    m_form->aboutToExpireLabel->setText(message(kind, tokenName, days));
}

// Defined here, where the form's type is complete, as the unique_ptr needs to delete it.
ExpirationNotification::~ExpirationNotification() = default;

QString ExpirationNotification::message(int kind, const QString& tokenName, int days) {
    switch (kind) {
    case kOneTokenWillExpire:
        if (tokenName.isEmpty()) return {};
        // Both values go in with one arg() call, so a token named "%2" keeps its name instead of
        // receiving the days. "Work" and 5 give: Token named "Work" will expire in 5 days.
        return tr("Token named \"%1\" will expire in %2 days. Contact your administrator.")
            .arg(tokenName, QString::number(days));
    case kTokensWillExpire:
        return tr("Multiple tokens will expire in %1 days. Contact your administrator.").arg(days);
    case kOneTokenExpired:
        if (tokenName.isEmpty()) return {};
        return tr("Token named \"%1\" has expired.  Contact your administrator.").arg(tokenName);
    case kTokensExpired:
        return tr("Multiple tokens have expired. Contact your administrator.");
    default:
        return {};
    }
}

void ExpirationNotification::linkClicked(const QString&) {}

}  // namespace ZEL::Tavolix
