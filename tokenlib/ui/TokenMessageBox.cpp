#include "ui/TokenMessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

namespace ZEL::Tavolix {
namespace {

constexpr QSize kInitialSize{550, 240};
constexpr QSize kMinimumSize{490, 155};
constexpr int kMaximumHeight = 250;
constexpr QSize kIconLabelMaximum{248, 57};
constexpr int kIconSide = 40;

// A dialog's push buttons are auto-default: the one that has the focus takes over as the
// default, so Enter would press whichever button the focus landed on (the first). The box's
// own default must be the one Enter presses.
QPushButton* makeButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TokenMessageBox::TokenMessageBox(int buttonSet, int defaultButton, const QString& text, int iconKind,
                                 QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setupUi();
    setWindowTitle(tr("Zel Tavolix Software Token"));
    // Cleared, not toggled: a dialog has no help button to begin with here, so a toggle would
    // add one.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_messageLabel->setText(text);
    m_messageLabel->setAccessibleName(text);
    setAccessibleName(text);
    applyIcon(iconKind);
    applyButtonSet(buttonSet);
    for (QPushButton* button : {m_leftButton, m_middleButton, m_rightButton}) button->setAccessibleName(button->text());
    setWindowIcon(QApplication::windowIcon());
    applyDefaultButton(defaultButton);
    adjustSize();
}

void TokenMessageBox::setupUi() {
    setObjectName(QStringLiteral("TokenMessageBox"));
    setWindowModality(Qt::ApplicationModal);
    resize(kInitialSize);
    setMinimumSize(kMinimumSize);
    setMaximumSize(QWIDGETSIZE_MAX, kMaximumHeight);

    auto* vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    auto* hboxLayout = new QHBoxLayout;
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    auto* vboxLayout1 = new QVBoxLayout;
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("IconLabel"));
    m_iconLabel->setMaximumSize(kIconLabelMaximum);
    // As wide as its picture, so the message starts beside the icon.
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    vboxLayout1->addWidget(m_iconLabel);
    // Grows downwards only: a column that could also grow sideways would take half the
    // width the message needs and push its text away from the icon.
    vboxLayout1->addItem(new QSpacerItem(0, 40, QSizePolicy::Fixed, QSizePolicy::Expanding));
    hboxLayout->addLayout(vboxLayout1);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    m_messageLabel->setWordWrap(true);
    // Messages carry token names and servers' texts: never read as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_messageLabel->setFocusPolicy(Qt::ClickFocus);
    hboxLayout->addWidget(m_messageLabel);
    vboxLayout->addLayout(hboxLayout);

    auto* hboxLayout1 = new QHBoxLayout;
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_leftButton = makeButton(this, "leftButton");
    hboxLayout1->addWidget(m_leftButton);
    m_middleButton = makeButton(this, "middleButton");
    hboxLayout1->addWidget(m_middleButton);
    m_rightButton = makeButton(this, "rightButton");
    hboxLayout1->addWidget(m_rightButton);
    vboxLayout->addLayout(hboxLayout1);

    retranslateUi();
    connect(m_leftButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_middleButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_rightButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TokenMessageBox::retranslateUi() {
    setWindowTitle(tr("Zel Tavolix Token"));
    setAccessibleName(tr("Zel Tavolix Token"));
    m_messageLabel->setText(tr("TextLabel"));
    m_leftButton->setText(tr("Yes"));
    m_middleButton->setText(tr("Ok"));
    m_rightButton->setText(tr("No"));
}

void TokenMessageBox::applyIcon(int iconKind) {
    QStyle::StandardPixmap kind;
    switch (iconKind) {
    case kMessageIconInformation: kind = QStyle::SP_MessageBoxInformation; break;
    case kMessageIconWarning: kind = QStyle::SP_MessageBoxWarning; break;
    case kMessageIconCritical: kind = QStyle::SP_MessageBoxCritical; break;
    case kMessageIconQuestion: kind = QStyle::SP_MessageBoxQuestion; break;
    default: m_iconLabel->setPixmap(QPixmap()); return;
    }
    const QIcon icon = style()->standardIcon(kind, nullptr, this);
    m_iconLabel->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), QIcon::Normal, QIcon::Off));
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
    apply(m_leftButton, shown.left);
    apply(m_middleButton, shown.middle);
    apply(m_rightButton, shown.right);
}

void TokenMessageBox::applyDefaultButton(int defaultButton) {
    QPushButton* chosen = nullptr;
    switch (defaultButton) {
    case QMessageBox::Ok:
    case QMessageBox::Close: chosen = m_middleButton; break;
    case QMessageBox::Yes:
    case QMessageBox::Retry: chosen = m_leftButton; break;
    case QMessageBox::No:
    case QMessageBox::Cancel: chosen = m_rightButton; break;
    default: return;
    }
    chosen->setDefault(true);
    // The focus starts on the default too, so Space and Enter press the same button.
    if (!chosen->isHidden()) chosen->setFocus(Qt::OtherFocusReason);
}

}  // namespace ZEL::Tavolix
