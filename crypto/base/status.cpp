#include "base/status.h"

std::int32_t zi_err_map_status(std::int32_t status) {
    // Index i holds the library code of status 10001 + i.
    static constexpr std::int32_t kCodes[] = {
        10001, 10004, 10005, 10001, 10002, 10008, 10037, 10010, 10022, 10013,  // 10001-10010
        10016, 10017, 10023, 10037, 10009, 10037, 10018, 10022, 10010, 10037,  // 10011-10020
        10037, 10001, 10001, 10001, 10001, 10001, 10001, 10001, 10001, 10001,  // 10021-10030
        10001, 10022, 10022, 10022, 10001, 10037, 10037, 10011, 10021, 10037,  // 10031-10040
        10037, 10022,                                                          // 10041-10042
    };
    if (status == 0) return 0;
    if (status < 10001 || status > 10042) return Z_ERR_FAILED;
    return kCodes[status - 10001];
}
