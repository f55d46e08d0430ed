/*
 * On a press, refreshes the attached menu against the stored token and then shows it; without a
 * token the menu opens unrefreshed.
 */
#include "menus/OptionsButton.h"

namespace ZEL::Tavolix {

OptionsButton::OptionsButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::pressed, this, &OptionsButton::popupMenu);
}

void OptionsButton::attachMenu(OptionMenu* menu, TransTokenPtr token) {
    m_menu = menu;
    m_token = std::move(token);
    setMenu(menu);
}

void OptionsButton::popupMenu() {
    if (m_menu != nullptr && m_token) m_menu->refresh(m_token);
    showMenu();
}

}  // namespace ZEL::Tavolix
