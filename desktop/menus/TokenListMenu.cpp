#include "menus/TokenListMenu.h"

#include "TokenExpiry.h"

#include <QActionGroup>
#include <QPixmap>

namespace ZEL::Tavolix {

TokenListMenu::TokenListMenu(QWidget* parent) : QMenu(parent) {}

void TokenListMenu::rebuild(const TransTokenMapPtr& tokens, const TransTokenPtr& currentToken) {
    clear();  // deletes the entries the menu owns
    m_actions.clear();
    delete m_group;
    m_group = nullptr;
    if (!tokens || !currentToken) return;
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    int considered = 0;
    for (auto it = tokens->cbegin(); it != tokens->cend() && considered < kConsideredTokens; ++it, ++considered) {
        const TransTokenPtr& token = it.value();
        if (!token || token->serialNumber() == currentToken->serialNumber()) continue;
        QString name = token->displayName();
        if (hasExpired(token->deathDate())) name += QLatin1Char(' ') + tr("expired");
        QPixmap icon;
        icon.loadFromData(token->iconData());
        auto* action = new QAction(QIcon(icon), name, this);
        addAction(action);
        m_actions.append(action);
        m_group->addAction(action);
    }
    connect(m_group, &QActionGroup::triggered, this, &TokenListMenu::currentTokenChanged);
}

void TokenListMenu::currentTokenChanged(QAction* action) { emit menuChanged(action->text()); }

}  // namespace ZEL::Tavolix
