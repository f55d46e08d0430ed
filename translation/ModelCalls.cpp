#include "ModelCalls.h"

#include "SharedTokenService.h"

#include "engine/runtime/GuiHandOff.h"

#include <QPointer>

namespace ZEL::Tavolix::Translation {

void refreshTokenList() noexcept {
    try {
        // The translation layer always passes 1; the token service does not read it.
        constexpr INT kRefreshFlag = 1;
        BYTE selectionChanged = 0;
        static_cast<void>(RefreshTokens(SharedTokenService::instance().handle(), kRefreshFlag, &selectionChanged));
    } catch (...) {
        // A failed refresh leaves the lists as they were.
    }
}

bool putOffDuringLockWait(QObject* owner, bool& pending, std::function<void()> refresh) {
    if (!servingGuiDuringLockWait()) return false;
    if (pending) return true;
    pending = true;
    afterGuiLockWait([guard = QPointer<QObject>(owner), &pending, refresh = std::move(refresh)] {
        if (!guard) return;  // the model object went meanwhile
        pending = false;
        refresh();
    });
    return true;
}

}  // namespace ZEL::Tavolix::Translation
