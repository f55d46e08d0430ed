// Key-wrap algorithms a key-encryption-key recipient may use: the first row whose lengths
// fit and whose algorithm the crypto context offers is taken.

#include "objects/cr_internal.h"

namespace {

constexpr ZI_KEK_WRAP_ROW kRows[] = {
    {16, 16, 16, 230},
    {24, 16, 16, 231},
    {32, 16, 16, 232},
    {0, 0, 0, 0},
};

}  // namespace

const ZI_KEK_WRAP_ROW* zi_cms_kek_wrap_alg_table() { return kRows; }
