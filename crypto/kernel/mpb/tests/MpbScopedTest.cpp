// Library-B records held in place by the shared owner (a number, the working context with its
// temporaries, the Montgomery record) give every block back wiped, whether the scope ends by a
// return or a throw: their release lines keep the wipe flag of the frees they stand for.

#include "MpbTestSupport.h"

#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::test {
namespace {

enum class WayOut { Return, Throw };

// An odd secret of four words, so that it can be a Montgomery modulus too.
const Bytes kSecret = fromHex("c3a5f00d1badb002cafe7e57d00dfeed0123456789abcdef5a5a5a5a96969697");

// Puts the secret in a number, in one of the context's temporaries and in a Montgomery record,
// each held in place, then leaves the scope by `way`.
void holdSecret(Z_MEM* mem, WayOut way) {
    ZEL::Scoped<Z_MPB_CTX> ctx(mem);
    ZiMpbScoped number(mem);
    ZEL::Scoped<Z_MPB_MODULUS> modulus(mem);
    ASSERT_EQ(zi_mpb_from_bytes(number, kSecret.data(), static_cast<std::uint32_t>(kSecret.size()), ctx), ZI_ST_OK);
    Z_MPB_INT* temporary = nullptr;
    {
        const ZiMpbStackMark mark(ctx);
        ASSERT_EQ(zi_mpb_ctx_take(ctx, 1, &temporary), ZI_ST_OK);
        ASSERT_EQ(zi_mpb_copy(temporary, number, ctx), ZI_ST_OK);
    }
    ASSERT_EQ(zi_mpb_modulus_set(modulus, number, ctx), ZI_ST_OK);
    if (way == WayOut::Throw) throw std::runtime_error("leaving by a throw");
}

class MpbScopedWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(MpbScopedWayOut, EveryBlockFreedAndWiped) {
    LedgerMem ledger;
    try {
        holdSecret(ledger.get(), GetParam());
        EXPECT_EQ(GetParam(), WayOut::Return);
    } catch (const std::runtime_error&) {
        EXPECT_EQ(GetParam(), WayOut::Throw);
    }
    EXPECT_GT(ledger.allocations(), 0u);
    EXPECT_EQ(ledger.live(), 0u) << "a record held in place left a block behind";
    EXPECT_TRUE(ledger.unwipedFrees().empty()) << ledger.unwipedFrees().size() << " blocks freed unwiped";
    EXPECT_EQ(ledger.strayFrees(), 0);
}

INSTANTIATE_TEST_SUITE_P(Mpb, MpbScopedWayOut, ::testing::Values(WayOut::Return, WayOut::Throw),
                         [](const ::testing::TestParamInfo<WayOut>& info) {
                             return info.param == WayOut::Return ? "Return" : "Throw";
                         });

}  // namespace
}  // namespace zel::test
