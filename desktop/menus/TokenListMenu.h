#pragma once

// The menu of the other tokens, carried by the passcode window's token button: at most the
// first 25 tokens in serial order are considered, the current one among them but not listed.
// A filter field stands above the entries: what the user types while the menu is open narrows
// it to the tokens whose names hold the typed text (in any case), found among all tokens, not
// only the first 25, so one token of hundreds is a few letters away. The field is no entry of
// the menu; it starts empty each time the menu opens.

#include "translation/TranslationTokenInfo.h"

#include <QList>
#include <QMenu>

class QAction;
class QActionGroup;
class QLineEdit;

namespace ZEL::Tavolix {

class TokenListMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kConsideredTokens = 25;

    explicit TokenListMenu(QWidget* parent = nullptr);

    // Rebuilt from nothing; an entry is a token's display name, with " expired" after it from
    // its death date on, and its icon.
    void rebuild(const TransTokenMapPtr& tokens, const TransTokenPtr& currentToken);
    const QList<QAction*>& tokenActions() const { return m_actions; }

    [[nodiscard]] QLineEdit* filterField() const { return m_filter; }
    // The typed text; the entries follow it at once.
    void setFilterText(const QString& text);

signals:
    void menuChanged(QString tokenName);

protected:
    // Letters, digits and signs typed into the open menu go to the filter; Backspace takes
    // the last one back, Escape empties a filter before it closes the menu.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void currentTokenChanged(QAction* action);

private:
    void fillEntries();

    TransTokenMapPtr m_tokens;
    TransTokenPtr m_current;
    QLineEdit* m_filter = nullptr;
    QList<QAction*> m_actions;
    QActionGroup* m_group = nullptr;
};

}  // namespace ZEL::Tavolix
