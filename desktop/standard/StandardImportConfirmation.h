#pragma once

// The question asked before standard tokens are stored: the device they go to and, for each
// token a link or picture holds, its issuer, account and kind. Accepted through "Import";
// "Cancel" and the window's close control store nothing. Every text is shown as written
// (issuers and accounts come from links anybody can make).

#include "translation/TranslationTokenInfo.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace ZEL::Tavolix {

class StandardImportConfirmation : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIssuerColumn = 0;
    static constexpr int kAccountColumn = 1;
    static constexpr int kKindColumn = 2;

    StandardImportConfirmation(const QList<TransTokenPtr>& tokens, const QString& deviceName, QWidget* parent,
                               Qt::WindowFlags flags);

    [[nodiscard]] QTreeWidget* tokenList() const { return m_list; }

private:
    QLabel* m_question = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ZEL::Tavolix
