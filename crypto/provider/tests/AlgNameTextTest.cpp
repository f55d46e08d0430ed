// The upper-case names of algorithm identifiers, cut to the caller's buffer.

#include "provider/alg_name_text.h"

#include "z_alg.h"
#include "z_err.h"

#include <gtest/gtest.h>

namespace {

// One buffer serves the calls, so each string check reads what the call just before it wrote. With
// size 4, SHA256 leaves room for three characters and the terminator, hence "SHA" beside the
// error. Id 0 has a name; -12345 has none.
TEST(AlgNameText, NamesAreCopiedAndCutToTheBuffer) {
    char buffer[64];
    EXPECT_EQ(zi_name_table_get_text(0, 64, buffer), 0);
    EXPECT_STREQ(buffer, "UNKNOWN");
    EXPECT_EQ(zi_name_table_get_text(Z_ALG_SHA256, 64, buffer), 0);
    EXPECT_STREQ(buffer, "SHA256");
    EXPECT_EQ(zi_name_table_get_text(Z_ALG_SHA256, 4, buffer), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "SHA");
    EXPECT_EQ(zi_name_table_get_text(Z_ALG_SHA256, 0, buffer), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_name_table_get_text(-12345, 64, buffer), Z_ERR_BAD_VALUE);
    EXPECT_EQ(zi_name_table_get_text(Z_ALG_SHA256, 64, nullptr), Z_ERR_NULL_ARG);
}

}  // namespace
