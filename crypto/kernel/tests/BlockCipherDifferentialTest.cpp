// DES, triple DES, Camellia and RC2 in every plain mode against OpenSSL's EVP (the legacy
// provider for DES and RC2) on random keys, IVs and lengths, with the data split across calls
// at random points and the state moved into a fresh context in the middle; RC2's effective
// key bits against nettle as well.

#include "CipherOracles.h"
#include "KernelTestSupport.h"

#include "kernel/rc2/rc2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace zel::test {
namespace {

struct DifferentialCase {
    BlockCipher cipher;
    PlainMode mode;
};
void PrintTo(const DifferentialCase& c, std::ostream* os) { *os << c.cipher.name << "_" << plainModeName(c.mode); }

std::vector<DifferentialCase> cases() {
    std::vector<DifferentialCase> all;
    for (const BlockCipher& cipher : opensslComparableCiphers()) {
        for (PlainMode mode : {PlainMode::Ecb, PlainMode::Cbc, PlainMode::Cfb, PlainMode::Ofb}) {
            all.push_back({cipher, mode});
        }
    }
    return all;
}

bool wholeBlocks(PlainMode mode) { return mode == PlainMode::Ecb || mode == PlainMode::Cbc; }

void setAux(Z_CIPHER_CTX* ctx, std::uint32_t aux) {
    Z_DATA item{aux, nullptr};
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx, ZI_CIPHER_CTRL_SET_AUX, &item, nullptr), ZI_ST_OK);
}

class PlainModeAgainstOpenssl : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(PlainModeAgainstOpenssl, RandomMessagesSplitAndMovedMidwayMatch) {
    const DifferentialCase& c = GetParam();
    const Z_CIPHER_METHOD* method = c.cipher.record(c.mode);
    const unsigned block = c.cipher.blockSize;
    bool rc2 = c.cipher.name == "RC2";
    std::mt19937_64 rng(0xc1a55e5 + static_cast<unsigned>(c.mode) * 31 + c.cipher.name.size());
    for (int round = 0; round < 48; ++round) {
        std::size_t keyLength = c.cipher.keyLengths[static_cast<std::size_t>(round) % c.cipher.keyLengths.size()];
        bool encrypt = round % 2 == 0;
        Bytes key = randomBytes(keyLength, rng());
        Bytes iv = c.mode == PlainMode::Ecb ? Bytes{} : randomBytes(block, rng());
        // The last byte of effective bits (1017 to 1024) comes first: there the reduction
        // masks L[0] alone.
        std::uint32_t bits = !rc2 ? 0 : round < 8 ? 1017u + static_cast<std::uint32_t>(round)
                                                  : static_cast<std::uint32_t>(1 + rng() % 1024);
        std::size_t length = rng() % 600;
        if (wholeBlocks(c.mode)) length -= length % block;
        Bytes data = randomBytes(length, rng());
        SCOPED_TRACE("round " + std::to_string(round) + " key " + std::to_string(keyLength) + " length " +
                     std::to_string(length) + " bits " + std::to_string(bits));

        Bytes expected = opensslCipher(c.cipher.opensslName(keyLength, c.mode), key, iv, data, encrypt,
                                       static_cast<int>(bits));

        std::vector<std::size_t> cuts{0, length};
        for (std::size_t n = rng() % 5; n > 0; --n) {
            std::size_t at = length == 0 ? 0 : rng() % (length + 1);
            if (wholeBlocks(c.mode)) at -= at % block;
            cuts.push_back(at);
        }
        std::sort(cuts.begin(), cuts.end());
        std::size_t moveAt = 1 + rng() % (cuts.size() - 1);

        auto ctx = std::make_unique<CipherCtx>(method);
        if (rc2) setAux(ctx->get(), bits);
        ctx->start(key, encrypt, iv);
        Bytes out;
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            if (i == moveAt) {
                Bytes state = ctx->exportState();
                ctx = std::make_unique<CipherCtx>(method);
                ctx->importState(state);
            }
            Bytes piece(data.begin() + static_cast<long>(cuts[i - 1]), data.begin() + static_cast<long>(cuts[i]));
            Bytes produced = ctx->update(piece);
            out.insert(out.end(), produced.begin(), produced.end());
        }
        ASSERT_EQ(toHex(out), toHex(expected));
    }
}

TEST_P(PlainModeAgainstOpenssl, InPlaceProcessingGivesTheSameResult) {
    const DifferentialCase& c = GetParam();
    const unsigned block = c.cipher.blockSize;
    std::size_t keyLength = c.cipher.keyLengths.back();
    Bytes key = randomBytes(keyLength, 11), iv = c.mode == PlainMode::Ecb ? Bytes{} : randomBytes(block, 12);
    Bytes data = randomBytes(wholeBlocks(c.mode) ? 10 * block : 157, 13);
    for (bool encrypt : {true, false}) {
        CipherCtx ctx(c.cipher.record(c.mode));
        if (c.cipher.name == "RC2") setAux(ctx.get(), 1024);
        ctx.start(key, encrypt, iv);
        Bytes buffer = data;
        ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), buffer.data(), buffer.data(), static_cast<std::uint32_t>(buffer.size())),
                  ZI_ST_OK);
        EXPECT_EQ(toHex(buffer), toHex(opensslCipher(c.cipher.opensslName(keyLength, c.mode), key, iv, data, encrypt,
                                                     c.cipher.name == "RC2" ? 1024 : 0)));
    }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, PlainModeAgainstOpenssl, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DifferentialCase>& info) {
                             return info.param.cipher.name + "_" + plainModeName(info.param.mode);
                         });

// RC2's effective key bits are independent of the key length; nettle takes both. Between
// 1017 and 1023 bits nettle runs PITABLE over L[0] twice, unlike RFC 2268 and OpenSSL, so
// those counts are left to the comparison with OpenSSL above.
TEST(Rc2AgainstNettle, EveryEffectiveBitCountAndKeyLength) {
    std::mt19937_64 rng(2268);
    for (int round = 0; round < 400; ++round) {
        std::size_t keyLength = 1 + rng() % 128;
        std::uint32_t bits = round < 8 ? static_cast<std::uint32_t>(round) : static_cast<std::uint32_t>(1 + rng() % 1016);
        Bytes key = randomBytes(keyLength, rng());
        Bytes data = randomBytes(8 * (1 + rng() % 8), rng());
        SCOPED_TRACE("key " + std::to_string(keyLength) + " bits " + std::to_string(bits));
        CipherCtx ctx(zi_method_rc2_ecb_c_small());
        setAux(ctx.get(), bits);
        ctx.start(key, true, {});
        // Auxiliary length 0 means 1024 bits, as nettle's 0 does.
        ASSERT_EQ(toHex(ctx.update(data)), toHex(nettleRc2Ecb(key, bits == 0 ? 1024 : bits, data, true)));
    }
}

}  // namespace
}  // namespace zel::test
