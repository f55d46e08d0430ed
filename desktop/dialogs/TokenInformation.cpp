/*
 * Shows a token's details in a fixed form and, for a token with standard parameters, adds rows
 * made in code. The constructor fills the form's own labels from the two records, then
 * addStandardRows places its labels at fixed coordinates and moves the help link and OK down to
 * make room. Both use showValue, so the visible text and the accessible name of a value stay the
 * same.
 */
#include "dialogs/TokenInformation.h"

#include "ui_TokenInfoDialog.h"

#include "dialogs/DialogFrame.h"
#include "localisation/Localisation.h"
#include "standard/StandardTokenView.h"

#include <QLocale>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kHelpTopic = "viewtokeninfo.htm";

void showValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

// The standard rows, laid out as the form's own: names at x 30, values at x 240.
constexpr int kNameX = 30;
// Names end at x 230 (30 + 200), which leaves a gap of 10 before the values.
constexpr int kValueX = 240;
constexpr int kNameWidth = 200;
constexpr int kValueWidth = 340;
constexpr int kRowHeight = 24;
// Row height 24 plus a gap of 10; the rows start at y 250, 284, 318 and so on.
constexpr int kRowPitch = 34;
constexpr int kFirstRowY = 250;

// The dialog is the label's parent and deletes it. Labels made before the dialog is first shown
// appear with it and need no show() of their own.
QLabel* rowLabel(QWidget* dialog, const QString& name, const QString& text, int x, int y, int width) {
    auto* label = new QLabel(dialog);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // issuers and accounts come from links anybody makes
    label->setFocusPolicy(Qt::ClickFocus);
    label->setGeometry(x, y, width, kRowHeight);
    showValue(label, text);
    return label;
}

}  // namespace

TokenInformation::TokenInformation(const TransTokenPtr& token, const TransDevicePtr& device, QWidget* parent,
                                   Qt::WindowFlags flags)
    : QDialog(parent, flags), m_token(token), m_device(device), m_form(std::make_unique<Ui::TokenInfoDialog>()) {
    m_form->setupUi(this);
    frameDesktopDialog(this);
    // Texts set in the form are removed first, so a field without a value stays blank.
    for (QLabel* value :
         {m_form->tokenText, m_form->tokenSerialText, m_form->dateText, m_form->deviceText, m_form->deviceSerialText})
        value->clear();
    // addStandardRows dereferences the token, so a null one must end here, with the fields blank.
    // A null device only leaves its two fields blank.
    if (!m_token) return;
    showValue(m_form->tokenText, m_token->displayName());
    showValue(m_form->tokenSerialText, m_token->serialNumber());
    if (m_device) {
        showValue(m_form->deviceText, m_device->name());
        showValue(m_form->deviceSerialText, m_device->serialNumber());
    }
    // The locale formats the names of the day and the month; a date never read stays empty.
    const QDate death = m_token->deathDate();
    // The quoted commas in the format are literal text, and dd pads the day, so the 7th shows as
    // 07.
    if (death.isValid()) showValue(m_form->dateText, QLocale().toString(death, tr("dddd',' MMMM dd',' yyyy")));
    addStandardRows();
}

void TokenInformation::addStandardRows() {
    // Without standard parameters nothing is added, and the dialog keeps the size of its form.
    const std::optional<StandardOtpParameters> parameters = standardParameters(*m_token);
    if (!parameters) return;
    const bool counting = parameters->kind == StandardOtpKind::Hotp;
    struct Row {
        // Stem of the two object names: "issuer" gives issuerLabel and issuerText.
        const char* name;
        QString label;
        QString value;
    };
    // A counter-based token has no period to show, so the sixth row holds one or the other and the
    // row count stays the same.
    const Row last = counting ? Row{"counter", tr("Counter:"), QString::number(qulonglong(parameters->counter))}
                              : Row{"period", tr("Period:"), tr("%1 seconds").arg(parameters->period)};
    const Row rows[] = {
        {"issuer", tr("Issuer:"), parameters->issuer},
        {"account", tr("Account:"), parameters->account},
        {"kind", tr("Type:"), standardOtpKindName(parameters->kind)},
        {"hash", tr("Hash:"), standardOtpHashName(parameters->hash)},
        {"digits", tr("Digits:"), QString::number(parameters->digits)},
        last,
    };
    int y = kFirstRowY;
    for (const auto& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        rowLabel(this, name + QStringLiteral("Label"), row.label, kNameX, y, kNameWidth);
        rowLabel(this, name + QStringLiteral("Text"), row.value, kValueX, y, kValueWidth);
        y += kRowPitch;
    }
    // The help link and OK move below the rows; the dialog grows by as much.
    const int grown = y - kFirstRowY;
    // The list needs one element type, hence the casts. Six rows of 34 make grown 204, so both
    // widgets move down by 204 and the dialog gains the same height.
    for (QWidget* below : {static_cast<QWidget*>(m_form->helpLabel), static_cast<QWidget*>(m_form->okButton)})
        below->move(below->x(), below->y() + grown);
    setFixedSize(width(), height() + grown);
}

TokenInformation::~TokenInformation() = default;

void TokenInformation::on_helpLabel_linkActivated(const QString&) { showHelpFile(QString::fromLatin1(kHelpTopic)); }

}  // namespace ZEL::Tavolix
