/*
 * Asks whether the given tokens may go to the named device and lists them in rows. The constructor
 * does all the work: it writes the question, fills the list through issuerAndAccount() and
 * standardParameters(), and wires the two buttons to accept() and reject(). The dialog stores no
 * token itself; its result tells the caller what was chosen. Positions are computed from the
 * constants rather than by a layout, so a changed size or margin carries through to the widgets
 * that depend on it.
 */
#include "standard/StandardImportConfirmation.h"

#include "dialogs/DialogFrame.h"
#include "standard/StandardTokenView.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace ZEL::Tavolix {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kMargin = 20;
constexpr int kQuestionHeight = 44;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 10;
constexpr int kIssuerWidth = 170;
constexpr int kAccountWidth = 230;

}  // namespace

StandardImportConfirmation::StandardImportConfirmation(const QList<TransTokenPtr>& tokens, const QString& deviceName,
                                                       QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QStringLiteral("standardImportDialog"));
    setWindowTitle(tr("Zel Tavolix Token"));
    setAccessibleName(windowTitle());
    resize(kWidth, kHeight);

    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("questionLabel"));
    // QLabel would otherwise guess the format, and a device name holding markup would be rendered
    // instead of shown.
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    m_question->setFocusPolicy(Qt::ClickFocus);
    // One pass over the text, so that a '%' in the device's name stays as written.
    const QString question = (tokens.size() == 1 ? tr("Import this token to %1?")
                                                 : tr("Import these %n tokens to %1?", nullptr, int(tokens.size())))
                                 .arg(deviceName);
    m_question->setText(question);
    m_question->setAccessibleName(question);
    m_question->setGeometry(kMargin, kMargin, kWidth - 2 * kMargin, kQuestionHeight);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("tokenList"));
    m_list->setAccessibleName(tr("Tokens to import"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHeaderLabels({tr("Issuer"), tr("Account"), tr("Type")});
    m_list->header()->setSectionsMovable(false);
    // The list fills what is left: it starts at 20 + 44 + 10 = 74 and the buttons at 360 - 20 - 30
    // = 310, so its height is 310 - 10 - 74 = 226.
    const int listTop = kMargin + kQuestionHeight + kButtonGap;
    const int buttonsTop = kHeight - kMargin - kButtonHeight;
    m_list->setGeometry(kMargin, listTop, kWidth - 2 * kMargin, buttonsTop - kButtonGap - listTop);
    m_list->setColumnWidth(kIssuerColumn, kIssuerWidth);
    m_list->setColumnWidth(kAccountColumn, kAccountWidth);
    for (const TransTokenPtr& token : tokens) {
        if (!token) continue;
        const IssuerAndAccount names = issuerAndAccount(*token);
        // Without readable parameters the token still gets its row, with the type left empty.
        const std::optional<StandardOtpParameters> parameters = standardParameters(*token);
        // The list owns the row from here on, as its parent.
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(kIssuerColumn, names.issuer);
        row->setText(kAccountColumn, names.account);
        row->setText(kKindColumn, parameters ? standardSummary(*parameters) : QString());
        for (int column : {kIssuerColumn, kAccountColumn, kKindColumn}) row->setToolTip(column, row->text(column));
    }

    m_import = new QPushButton(tr("Import"), this);
    m_import->setObjectName(QStringLiteral("importButton"));
    m_import->setAccessibleName(tr("Import button"));
    m_import->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAccessibleName(tr("Cancel button"));
    // Buttons in a dialog are auto-default, so a focused Cancel would take over Enter; with this
    // off, Import stays the default button.
    m_cancel->setAutoDefault(false);
    // Both buttons are placed from the right edge: Cancel at 640 - 20 - 100 = 520, Import at 640 -
    // 20 - 200 - 10 = 410.
    m_cancel->setGeometry(kWidth - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
    m_import->setGeometry(kWidth - kMargin - 2 * kButtonWidth - kButtonGap, buttonsTop, kButtonWidth, kButtonHeight);
    connect(m_import, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_import, m_cancel);

    frameDesktopDialog(this);
    m_import->setFocus();
}

}  // namespace ZEL::Tavolix
