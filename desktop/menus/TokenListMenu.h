#pragma once

// The menu of the other tokens, carried by the passcode window's token button: at most the
// first 25 tokens in serial order are considered, the current one among them but not listed.

#include "translation/TranslationTokenInfo.h"

#include <QList>
#include <QMenu>

class QAction;
class QActionGroup;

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

signals:
    void menuChanged(QString tokenName);

private slots:
    void currentTokenChanged(QAction* action);

private:
    QList<QAction*> m_actions;
    QActionGroup* m_group = nullptr;
};

}  // namespace ZEL::Tavolix
