#include "dialogs/TokenInformation.h"

#include "ui_TokenInfoDialog.h"

#include "dialogs/DialogFrame.h"
#include "localisation/Localisation.h"

#include <QLocale>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kHelpTopic = "viewtokeninfo.htm";

void showValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

TokenInformation::TokenInformation(const TransTokenPtr& token, const TransDevicePtr& device, QWidget* parent,
                                   Qt::WindowFlags flags)
    : QDialog(parent, flags), m_token(token), m_device(device), m_form(std::make_unique<Ui::TokenInfoDialog>()) {
    m_form->setupUi(this);
    frameDesktopDialog(this);
    for (QLabel* value :
         {m_form->tokenText, m_form->tokenSerialText, m_form->dateText, m_form->deviceText, m_form->deviceSerialText})
        value->clear();
    if (!m_token) return;
    showValue(m_form->tokenText, m_token->displayName());
    showValue(m_form->tokenSerialText, m_token->serialNumber());
    if (m_device) {
        showValue(m_form->deviceText, m_device->name());
        showValue(m_form->deviceSerialText, m_device->serialNumber());
    }
    // The locale formats the names of the day and the month; a date never read stays empty.
    const QDate death = m_token->deathDate();
    if (death.isValid()) showValue(m_form->dateText, QLocale().toString(death, tr("dddd',' MMMM dd',' yyyy")));
}

TokenInformation::~TokenInformation() = default;

void TokenInformation::on_helpLabel_linkActivated(const QString&) { showHelpFile(QString::fromLatin1(kHelpTopic)); }

}  // namespace ZEL::Tavolix
