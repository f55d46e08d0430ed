/*
 * Keeps a menu of tokens in step with a filter text. rebuild() stores the token map and the
 * current token, and a later change of the filter field refills the entries from those two,
 * through textChanged and fillEntries(). Keys arrive at the menu, not at the field:
 * keyPressEvent() edits the text and leaves other keys to QMenu. A chosen entry goes through the
 * action group to currentTokenChanged(), which emits menuChanged with the entry's text.
 */
#include "menus/TokenListMenu.h"

#include "TokenExpiry.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>

namespace ZEL::Tavolix {
namespace {

constexpr int kFilterMargin = 4;
constexpr int kFilterHeight = 24;

// A key that adds to the filter: it writes a printable character and holds no command
// modifier.
bool writesFilterText(const QKeyEvent& event) {
    // Shift is not ruled out, so capitals pass. Enter, Escape and Backspace carry control
    // characters as text and fail the printable test below, while a space passes and goes to the
    // filter.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!c.isPrint()) return false;
    return true;
}

}  // namespace

TokenListMenu::TokenListMenu(QWidget* parent) : QMenu(parent) {
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("tokenFilter"));
    m_filter->setPlaceholderText(tr("Type to find a token"));
    m_filter->setAccessibleName(tr("Find token"));
    m_filter->setClearButtonEnabled(false);
    // The menu keeps the keyboard (its entries are chosen with the arrows and Enter) and hands
    // the typed text over.
    m_filter->setFocusPolicy(Qt::NoFocus);
    // Reserves 24 + 2 * 4 = 32 pixels above the entries, where resizeEvent() places the field.
    setContentsMargins(0, kFilterHeight + 2 * kFilterMargin, 0, 0);
    connect(m_filter, &QLineEdit::textChanged, this, &TokenListMenu::fillEntries);
    connect(this, &QMenu::aboutToShow, this, [this] { setFilterText(QString()); });
}

void TokenListMenu::rebuild(const TransTokenMapPtr& tokens, const TransTokenPtr& currentToken) {
    m_tokens = tokens;
    m_current = currentToken;
    fillEntries();
}

void TokenListMenu::setFilterText(const QString& text) {
    if (m_filter->text() == text) return;
    m_filter->setText(text);  // refills through textChanged
}

void TokenListMenu::fillEntries() {
    clear();  // deletes the entries the menu owns
    m_actions.clear();
    // The connection made by the last fill goes with its group, so a choice is reported once
    // however many refills came before.
    delete m_group;
    m_group = nullptr;
    m_filter->setVisible(m_tokens && m_current);
    if (!m_tokens || !m_current) return;
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    const QString wanted = m_filter->text().trimmed();
    int considered = 0;
    for (auto it = m_tokens->cbegin(); it != m_tokens->cend() && considered < kConsideredTokens; ++it) {
        const TransTokenPtr& token = it.value();
        // Without a filter the first tokens are considered, the current one among them; with
        // one, the first matches among all tokens.
        if (wanted.isEmpty()) ++considered;
        // Without a filter the current token is already counted when it is skipped: if it is among
        // the first 25, at most 24 others are listed. With a filter it is skipped uncounted, so 25
        // matches can show.
        if (!token || token->serialNumber() == m_current->serialNumber()) continue;
        QString name = token->displayName();
        if (!wanted.isEmpty()) {
            if (!name.contains(wanted, Qt::CaseInsensitive)) continue;
            ++considered;
        }
        if (hasExpired(token->deathDate())) name += QLatin1Char(' ') + tr("expired");
        QPixmap icon;
        icon.loadFromData(token->iconData());
        auto* action = new QAction(QIcon(icon), name, this);
        addAction(action);
        m_actions.append(action);
        m_group->addAction(action);
    }
    // This notice stays out of m_actions and the group, so tokenActions() holds token entries
    // alone.
    if (!wanted.isEmpty() && m_actions.isEmpty())
        addAction(tr("No token name holds \"%1\"").arg(wanted))->setEnabled(false);
    // The first match becomes the active entry, so Enter chooses it without an arrow key.
    if (!m_actions.isEmpty() && !wanted.isEmpty()) setActiveAction(m_actions.first());
    connect(m_group, &QActionGroup::triggered, this, &TokenListMenu::currentTokenChanged);
    if (isVisible()) adjustSize();
}

void TokenListMenu::keyPressEvent(QKeyEvent* event) {
    if (!m_filter->isHidden()) {
        if (writesFilterText(*event)) {
            setFilterText(m_filter->text() + event->text());
            return;
        }
        if (event->key() == Qt::Key_Backspace && !m_filter->text().isEmpty()) {
            setFilterText(m_filter->text().chopped(1));
            return;
        }
        if (event->key() == Qt::Key_Escape && !m_filter->text().isEmpty()) {
            setFilterText(QString());
            return;
        }
    }
    QMenu::keyPressEvent(event);
}

void TokenListMenu::resizeEvent(QResizeEvent* event) {
    QMenu::resizeEvent(event);
    m_filter->setGeometry(kFilterMargin, kFilterMargin, width() - 2 * kFilterMargin, kFilterHeight);
}

void TokenListMenu::currentTokenChanged(QAction* action) { emit menuChanged(action->text()); }

}  // namespace ZEL::Tavolix
