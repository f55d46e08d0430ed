// Key-wrap algorithms a key-encryption-key recipient may use: the first row whose lengths
// fit and whose algorithm the crypto context offers is taken.

#include "objects/cr_internal.h"

namespace {

constexpr ZI_KEK_WRAP_ROW kRows[] = {
    {16, 16, 16, Z_ALG_AES_128_KW},
    {24, 16, 16, Z_ALG_AES_192_KW},
    {32, 16, 16, Z_ALG_AES_256_KW},
    {0, 0, 0, 0},
};

}  // namespace

const ZI_KEK_WRAP_ROW* zi_cms_kek_wrap_alg_table() { return kRows; }
