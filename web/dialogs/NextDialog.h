#pragma once

// The next-tokencode dialog: after a hardware-token passcode the user waits for the token's
// code to change and types the next one, which goes into the context block's nextPasscode.
// After a software token nothing is typed: OK only confirms. Run modally: result 1 when
// accepted, else 0.

#include "context/TvuiContext.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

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
    void setupUi();
    void retranslateUi();

    TvuiContext* m_context;  // the control's, not owned
    int m_modelType;
    ITranslationLayerAccessor* m_accessor;  // the process's singleton, not owned

    QWidget* m_buttonRow = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_textLabel = nullptr;
    QLabel* m_tokenLabel = nullptr;
    QLineEdit* m_tokencodeEdit = nullptr;
    QLabel* m_helpLabel = nullptr;
};

}  // namespace ZEL::Tavolix
