#pragma once

// The "Change Token Name" dialog: edits a token's name, at most 24 characters, and answers it
// trimmed. Whether the name is acceptable is decided by the caller and its controller.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class renameDialog;
}

namespace ZEL::Tavolix {

inline constexpr int kTokenNameMaxLength = 24;

class RenameToken : public QDialog {
    Q_OBJECT
public:
    explicit RenameToken(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~RenameToken() override;

    // Shows the name wholly selected, so typing replaces it.
    void setTokenName(const QString& text);
    QString tokenName() const { return m_tokenName; }

public slots:
    void on_cancelButton_clicked();
    void on_renameHelp_linkActivated(const QString& link);
    void on_okButton_clicked();

private:
    QString m_tokenName;
    std::unique_ptr<Ui::renameDialog> m_form;
};

}  // namespace ZEL::Tavolix
