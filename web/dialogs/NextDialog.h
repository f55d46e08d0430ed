#pragma once

// The next-tokencode dialog: after a hardware-token passcode the user waits for the token's
// code to change and types the next one, which goes into the context block's nextPasscode.
// After a software token nothing is typed: OK only confirms. Run modally: result 1 when
// accepted, else 0.

#include "context/TvuiContext.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class nextTokenDialog;
}

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;

class NextDialog : public QDialog {
    Q_OBJECT
public:
    // Makes the accessor of the model type on first use; throws the translation layer's
    // exception when it cannot be made.
    NextDialog(int modelType, TvuiContext* context, QWidget* parent = nullptr);
    ~NextDialog() override;

private slots:
    void on_cancelButton_clicked();
    void on_okButton_clicked();
    void on_helpLabel_linkActivated(const QString& link);

private:
    TvuiContext* m_context;  // the control's, not owned
    int m_modelType;
    ITranslationLayerAccessor* m_accessor;  // the process's singleton, not owned
    std::unique_ptr<Ui::nextTokenDialog> m_form;
};

}  // namespace ZEL::Tavolix
