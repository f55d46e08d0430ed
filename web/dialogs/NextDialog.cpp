#include "dialogs/NextDialog.h"

#include "ui_NextDialog.h"

#include "dialogs/ContextText.h"
#include "dialogs/DialogParts.h"
#include "localisation/Localisation.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kFormName = "nextTokenDialog";

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

}  // namespace

NextDialog::NextDialog(int modelType, TvuiContext* context, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_modelType(modelType),
      m_accessor(getTranslationLayerAccessor(modelType)),
      m_form(std::make_unique<Ui::nextTokenDialog>()) {
    m_form->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowContextHelpButtonHint);
    // The user types the code at once: the field has the keyboard, not the first button, and
    // Enter in it is OK.
    m_form->tokencodeEdit->setFocus(Qt::OtherFocusReason);
    m_form->okButton->setDefault(true);
    setResult(Rejected);
}

NextDialog::~NextDialog() { m_form->tokencodeEdit->clear(); }

void NextDialog::on_okButton_clicked() {
    // After a software token the code is computed, not typed: the field is not looked at.
    if (m_context->entryKind != kEntrySoftToken) {
        if (m_form->tokencodeEdit->text().isEmpty()) {
            showCriticalMessage(this, formText("Enter the next tokencode displayed on your token."));
            return;
        }
        writeContextQText(m_context->nextPasscode, m_form->tokencodeEdit->text());
    }
    done(Accepted);
    m_form->tokencodeEdit->clear();
}

void NextDialog::on_cancelButton_clicked() {
    m_form->tokencodeEdit->clear();
    done(Rejected);
}

void NextDialog::on_helpLabel_linkActivated(const QString& /*link*/) { showHelpFile(QStringLiteral("next_code.htm")); }

}  // namespace ZEL::Tavolix
