#include "ui/TokenMessageBox.h"

#include "ui_TokenMessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

namespace ZEL::Tavolix {
namespace {

constexpr int kIconSide = 40;
constexpr QSize kIconColumnSpacer{0, 40};

}  // namespace

TokenMessageBox::TokenMessageBox(int buttonSet, int defaultButton, const QString& text, int iconKind, QWidget* parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(std::make_unique<Ui::TokenMessageBox>()) {
    m_form->setupUi(this);
    // The icon's column grows downwards only: a column that could also grow sideways would
    // take half the width the message needs and push its text away from the icon. A form's
    // vertical spacer always may grow sideways, so its policy is set here.
    m_form->iconColumnSpacer->changeSize(kIconColumnSpacer.width(), kIconColumnSpacer.height(), QSizePolicy::Fixed,
                                         QSizePolicy::Expanding);
    m_form->vboxLayout1->invalidate();
    setWindowTitle(tr("Zel Tavolix Software Token"));
    // Cleared, not toggled: a dialog has no help button to begin with here, so a toggle would
    // add one.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_form->messageLabel->setText(text);
    m_form->messageLabel->setAccessibleName(text);
    setAccessibleName(text);
    applyIcon(iconKind);
    applyButtonSet(buttonSet);
    for (QPushButton* button : {m_form->leftButton, m_form->middleButton, m_form->rightButton})
        button->setAccessibleName(button->text());
    setWindowIcon(QApplication::windowIcon());
    applyDefaultButton(defaultButton);
    adjustSize();
}

TokenMessageBox::~TokenMessageBox() = default;

void TokenMessageBox::applyIcon(int iconKind) {
    QStyle::StandardPixmap kind;
    switch (iconKind) {
    case kMessageIconInformation: kind = QStyle::SP_MessageBoxInformation; break;
    case kMessageIconWarning: kind = QStyle::SP_MessageBoxWarning; break;
    case kMessageIconCritical: kind = QStyle::SP_MessageBoxCritical; break;
    case kMessageIconQuestion: kind = QStyle::SP_MessageBoxQuestion; break;
    default: m_form->IconLabel->setPixmap(QPixmap()); return;
    }
    const QIcon icon = style()->standardIcon(kind, nullptr, this);
    m_form->IconLabel->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), QIcon::Normal, QIcon::Off));
}

void TokenMessageBox::applyButtonSet(int buttonSet) {
    struct Shown {
        const char* left;  // null: hidden
        const char* middle;
        const char* right;
    };
    Shown shown;
    switch (buttonSet) {
    case kMessageButtonsOkCancel: shown = {QT_TR_NOOP("OK"), nullptr, QT_TR_NOOP("Cancel")}; break;
    case kMessageButtonsYesNo: shown = {QT_TR_NOOP("Yes"), nullptr, QT_TR_NOOP("No")}; break;
    case kMessageButtonsRetryCancel: shown = {QT_TR_NOOP("Retry"), nullptr, QT_TR_NOOP("Cancel")}; break;
    case kMessageButtonsOk: shown = {nullptr, QT_TR_NOOP("OK"), nullptr}; break;
    case kMessageButtonsClose: shown = {nullptr, QT_TR_NOOP("Close"), nullptr}; break;
    default: return;  // all three, as set up
    }
    const auto apply = [this](QPushButton* button, const char* text) {
        if (text == nullptr) {
            button->hide();
        } else {
            button->setText(tr(text));
        }
    };
    apply(m_form->leftButton, shown.left);
    apply(m_form->middleButton, shown.middle);
    apply(m_form->rightButton, shown.right);
}

// The form's push buttons are not auto-default: an auto-default button that has the focus takes
// over as the default, so Enter would press whichever button the focus landed on (the first).
// The box's own default must be the one Enter presses.
void TokenMessageBox::applyDefaultButton(int defaultButton) {
    QPushButton* chosen = nullptr;
    switch (defaultButton) {
    case QMessageBox::Ok:
    case QMessageBox::Close: chosen = m_form->middleButton; break;
    case QMessageBox::Yes:
    case QMessageBox::Retry: chosen = m_form->leftButton; break;
    case QMessageBox::No:
    case QMessageBox::Cancel: chosen = m_form->rightButton; break;
    default: return;
    }
    chosen->setDefault(true);
    // The focus starts on the default too, so Space and Enter press the same button.
    if (!chosen->isHidden()) chosen->setFocus(Qt::OtherFocusReason);
}

}  // namespace ZEL::Tavolix
