#pragma once

// The passcode dialog of a web authentication: the user confirms the user name, chooses one
// of the software tokens or "Hardware Token", and types the token's PIN or the hardware
// token's passcode. OK checks the entries against the token's PIN rules and writes them into
// the context block; the code itself is computed by the caller. Run modally: result 1 when
// the entries were accepted and written, 0 otherwise.

#include "context/TvuiContext.h"
#include "translation/IController.h"
#include "translation/TranslationTokenInfo.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class MainDialog;
}

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;

class MainDialog : public QDialog {
    Q_OBJECT
public:
    // Throws the translation layer's exception when the accessor or the controller of the
    // model type cannot be made.
    MainDialog(int modelType, TvuiContext* context, QWidget* parent = nullptr,
               Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainDialog() override;

    // The chosen software token's serial number and display name; empty when none.
    [[nodiscard]] QString selectedSerial() const;
    [[nodiscard]] QString selectedDisplayName() const;

public slots:
    // Rebuilds the list from the model and selects the default token again.
    void refreshTokenList();

private slots:
    void on_helpLink_linkActivated(const QString& link);
    void on_cancelButton_clicked();
    void on_okButton_clicked();
    void on_comboBox_changed(int index);

private:
    // Checks a software token's PIN; writes the token's PIN kind into the block on the way.
    [[nodiscard]] bool acceptSoftwareEntry();

    int m_modelType;
    TvuiContext* m_context;                    // the control's, not owned
    ITranslationLayerAccessor* m_accessor;     // the process's singleton, not owned
    std::shared_ptr<IController> m_controller;
    TransTokenMapPtr m_tokens;
    TransTokenPtr m_selected;
    bool m_softwareToken = false;

    std::unique_ptr<Ui::MainDialog> m_form;
};

}  // namespace ZEL::Tavolix
