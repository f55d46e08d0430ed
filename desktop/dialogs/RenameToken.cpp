/*
 * Lets the user edit a name while the result is kept apart from the edit field: setTokenName fills
 * both, OK copies the field back trimmed, and Cancel empties the result.
 */
#include "dialogs/RenameToken.h"

#include "ui_renameDialog.h"

#include "dialogs/DialogFrame.h"
#include "localisation/Localisation.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kHelpTopic = "changing_a_token_name.htm";
constexpr const char* kNamePattern = ".{0,24}";

}  // namespace

RenameToken::RenameToken(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(std::make_unique<Ui::renameDialog>()) {
    m_form->setupUi(this);
    // The edit field is the validator's parent and so deletes it.
    m_form->tokenNameEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kNamePattern)), m_form->tokenNameEdit));
    m_form->tokenNameEdit->setFocus();
    frameDesktopDialog(this);
}

RenameToken::~RenameToken() = default;

void RenameToken::setTokenName(const QString& text) {
    m_tokenName = text;
    m_form->tokenNameEdit->setText(text);
    m_form->tokenNameEdit->selectAll();
}

// A caller then reads an empty name, just as it does after OK on a field of blanks.
void RenameToken::on_cancelButton_clicked() { m_tokenName.clear(); }

void RenameToken::on_renameHelp_linkActivated(const QString&) { showHelpFile(QString::fromLatin1(kHelpTopic)); }

void RenameToken::on_okButton_clicked() { m_tokenName = m_form->tokenNameEdit->text().trimmed(); }

}  // namespace ZEL::Tavolix
