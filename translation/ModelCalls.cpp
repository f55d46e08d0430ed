#include "ModelCalls.h"

#include "SharedTokenService.h"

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

}  // namespace ZEL::Tavolix::Translation
