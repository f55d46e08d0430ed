#pragma once

// The control's icon, drawn rather than stored: a key over a shield.

#include <QPixmap>

namespace ZEL::Tavolix::Pimblet {

[[nodiscard]] QPixmap controlIcon();

}  // namespace ZEL::Tavolix::Pimblet
