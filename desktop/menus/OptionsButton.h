#pragma once

// The button that pops the options menu, refreshed for the token it was handed with the menu.

#include "menus/OptionMenu.h"

#include <QPushButton>

namespace ZEL::Tavolix {

class OptionsButton : public QPushButton {
    Q_OBJECT
public:
    explicit OptionsButton(QWidget* parent = nullptr);

    void attachMenu(OptionMenu* menu, TransTokenPtr token);

signals:
    void clickButton();  // declared for the window's form; never emitted

public slots:
    void popupMenu();

private:
    OptionMenu* m_menu = nullptr;
    TransTokenPtr m_token;
};

}  // namespace ZEL::Tavolix
