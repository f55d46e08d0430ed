// The modes against OpenSSL's EVP on random keys, IVs and lengths, with the data split across
// calls at random points and the state moved into a fresh context in the middle; CTR where the
// counter wraps against a keystream of AES-ECB over explicitly counted blocks.

#include "KernelTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "kernel/aes/aes.h"

#include <gtest/gtest.h>

#include <random>

namespace zel::test {
namespace {

// One implementation paired with one mode it offers. Both are held by value, so a case stays valid
// after the list it was copied from is gone.
struct ModeCase {
    AesRecords impl;
    Mode mode;
};

std::vector<ModeCase> modeCases() {
    std::vector<ModeCase> cases;
    for (const AesRecords& impl : allAesImplementations()) {
        for (Mode mode : {Mode::Ecb, Mode::Cbc, Mode::Cfb, Mode::Ofb, Mode::Ctr}) {
            // An implementation can lack a mode, in which case its record is null. Dropping the
            // pair here lets the tests call record(mode) without a check.
            if (impl.record(mode) != nullptr) cases.push_back({impl, mode});
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<ModeCase>& info) {
    // GoogleTest needs parameter names that are unique and made of letters, digits and
    // underscores, so a new implementation name has to keep to that alphabet.
    return info.param.impl.name + "_" + modeName(info.param.mode);
}

class ModeAgainstOpenssl : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        // rfind with position 0 can match nowhere but at the start, so this is a prefix test.
        // Running AES instructions on a processor without them would end the whole test program,
        // hence a skip before the body starts.
        if (GetParam().impl.name.rfind("x86_intel", 0) == 0 && !processorHasAes()) {
            GTEST_SKIP() << "this processor has no AES instructions";
        }
    }
};

bool wholeBlocksOnly(Mode mode) { return mode == Mode::Ecb || mode == Mode::Cbc; }

// Cut points in [0, length], sorted, on block boundaries for ECB and CBC.
std::vector<std::size_t> cutPoints(std::mt19937_64& rng, std::size_t length, Mode mode) {
    // Both ends are in the list from the start, so it has at least two entries and neighbouring
    // pairs cover the message exactly once.
    std::vector<std::size_t> cuts{0, length};
    std::size_t pieces = rng() % 5;
    for (std::size_t i = 0; i < pieces; ++i) {
        // The modulus is length + 1 so that the end itself can be drawn as a cut.
        std::size_t at = length == 0 ? 0 : rng() % (length + 1);
        // Rounds down to a block boundary: 37 becomes 32.
        if (wholeBlocksOnly(mode)) at -= at % 16;
        cuts.push_back(at);
    }
    // Equal cuts are kept, so some pieces are empty and update is also exercised with zero bytes.
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

TEST_P(ModeAgainstOpenssl, RandomMessagesSplitAndMovedMidwayMatch) {
    const ModeCase& c = GetParam();
    const Z_CIPHER_METHOD* method = c.impl.record(c.mode);
    // The seed depends on the mode alone: a failure repeats on the next run, and every
    // implementation of a mode draws the same numbers.
    std::mt19937_64 rng(0x5eed0000 + static_cast<unsigned>(c.mode));
    for (int round = 0; round < 60; ++round) {
        // Key lengths run 16, 24, 32 while the direction alternates, so six rounds in a row cover
        // each pairing of the two. CTR stays with encryption, since both directions XOR the same
        // keystream.
        std::size_t keyLength = 16 + 8 * (round % 3);
        bool encrypt = c.mode == Mode::Ctr || round % 2 == 0;
        Bytes key = randomBytes(keyLength, rng());
        Bytes iv = c.mode == Mode::Ecb ? Bytes{} : randomBytes(16, rng());
        // OpenSSL carries through all 16 counter bytes, whereas the default width here is four.
        // With the top bit clear the last four bytes start at 0x7fffffff or less, and 699 bytes
        // use at most 44 blocks, so the two rules agree.
        if (c.mode == Mode::Ctr) iv[12] &= 0x7f;  // the low 32 counter bits do not wrap here
        std::size_t length = rng() % 700;
        if (wholeBlocksOnly(c.mode)) length -= length % 16;
        Bytes data = randomBytes(length, rng());
        SCOPED_TRACE("round " + std::to_string(round) + " length " + std::to_string(length));

        Bytes expected = opensslCrypt(c.mode, key, iv, data, encrypt);

        std::vector<std::size_t> cuts = cutPoints(rng, length, c.mode);
        // Pieces are numbered 1 to cuts.size() - 1 and moveAt falls in that range, so the move
        // happens once in each round. With cuts 0, 20, 50 it is 1 or 2; 1 moves a context that has
        // seen no data yet.
        std::size_t moveAt = 1 + rng() % (cuts.size() - 1);  // state moves before this piece
        auto ctx = std::make_unique<CipherCtx>(method);
        ctx->start(key, encrypt, iv);
        Bytes out;
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            if (i == moveAt) {
                Bytes state = ctx->exportState();
                // The new context gets neither key nor IV, so the imported state must carry
                // everything the rest of the message needs, including the position inside a partly
                // used block.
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

TEST_P(ModeAgainstOpenssl, InPlaceProcessingGivesTheSameResult) {
    const ModeCase& c = GetParam();
    Bytes key = randomBytes(32, 7), iv = c.mode == Mode::Ecb ? Bytes{} : randomBytes(16, 8);
    // 157 bytes are nine blocks and 13 bytes, so the modes that accept it also process a partial
    // block in place.
    Bytes data = randomBytes(wholeBlocksOnly(c.mode) ? 160 : 157, 9);
    for (bool encrypt : {true, false}) {
        if (c.mode == Mode::Ctr && !encrypt) continue;
        CipherCtx ctx(c.impl.record(c.mode));
        ctx.start(key, encrypt, iv);
        // The call overwrites its input, so it works on a copy and data stays intact for the
        // reference.
        Bytes buffer = data;
        ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), buffer.data(), buffer.data(), static_cast<std::uint32_t>(buffer.size())),
                  ZI_ST_OK);
        EXPECT_EQ(toHex(buffer), toHex(opensslCrypt(c.mode, key, iv, data, encrypt)));
    }
}

INSTANTIATE_TEST_SUITE_P(AllAes, ModeAgainstOpenssl, ::testing::ValuesIn(modeCases()), caseName);

// ---- CTR where the counter wraps ---------------------------------------------------------

// The counter rule modelled on its own: the last `width` bytes are one big-endian number
// incremented modulo 2^(8*width); the bytes before them never change.
void modelIncrement(Bytes& counter, unsigned width) {
    // Walks from the last byte towards the front over width bytes; width 4 visits 15 down to 12.
    for (unsigned i = 15; i + width >= 16; --i) {
        // A byte that did not become 0 produced no carry, so the increment ends there.
        if (++counter[i] != 0) break;
        // With width 16 the loop reaches index 0; it leaves here before the unsigned index would
        // wrap.
        if (i == 0) break;
    }
}

Bytes modelCtr(const Bytes& key, Bytes counter, unsigned width, const Bytes& data) {
    Bytes blocks;
    // One counter block for each started 16 bytes: 20 bytes of data take two, and the last 12
    // keystream bytes go unused.
    for (std::size_t at = 0; at < data.size(); at += 16) {
        blocks.insert(blocks.end(), counter.begin(), counter.end());
        modelIncrement(counter, width);
    }
    Bytes keystream = opensslEcbEncrypt(key, blocks);
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) out[i] = data[i] ^ keystream[i];
    return out;
}

class CtrWrap : public ::testing::TestWithParam<AesRecords> {
protected:
    void SetUp() override {
        if (GetParam().name.rfind("x86_intel", 0) == 0 && !processorHasAes()) {
            GTEST_SKIP() << "this processor has no AES instructions";
        }
    }
};

void setWidth(Z_CIPHER_CTX* ctx, std::int32_t width) {
    // The width travels in the item's first field, as a number, with a null pointer beside it. A
    // failed assertion leaves this helper but not the test that called it.
    Z_DATA item{static_cast<std::uint32_t>(width), nullptr};
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx, ZI_CIPHER_CTRL_COUNTER_WIDTH, &item, nullptr), ZI_ST_OK);
}

TEST_P(CtrWrap, CounterCarriesOnlyAcrossItsWidth) {
    std::mt19937_64 rng(42);
    // Counter blocks near a wrap of 4, 5, 8 and all 16 bytes.
    const char* ivs[] = {"0102030405060708090a0b0cfffffffd", "01020304050607080909fffffffffffe",
                         "0102030405060708ffffffffffffffff", "fffffffffffffffffffffffffffffffd"};
    // Width 0 means the control call is left out; the model then counts with 4. For the first IV,
    // the fourth block's counter ends 0c00000000 at width 4, but 0d00000000 at width 5.
    for (unsigned width : {0u, 4u, 5u, 8u, 12u, 16u}) {
        for (const char* ivHex : ivs) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE("width " + std::to_string(width) + " iv " + ivHex);
                Bytes key = randomBytes(16 + 8 * (round % 3), rng());
                Bytes data = randomBytes(16 + rng() % 120, rng());
                Bytes iv = fromHex(ivHex);
                CipherCtx ctx(GetParam().ctr);
                ctx.start(key, true, iv);
                if (width != 0) setWidth(ctx.get(), static_cast<std::int32_t>(width));
                Bytes out;
                for (std::size_t at = 0; at < data.size();) {
                    // Pieces of 1 to 40 bytes end inside blocks, so leftover keystream has to
                    // carry over to the next call.
                    std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng() % 40);
                    Bytes produced = ctx.update(Bytes(data.begin() + static_cast<long>(at),
                                                      data.begin() + static_cast<long>(at + n)));
                    out.insert(out.end(), produced.begin(), produced.end());
                    at += n;
                }
                EXPECT_EQ(toHex(out), toHex(modelCtr(key, iv, width == 0 ? 4 : width, data)));
            }
        }
    }
}

TEST_P(CtrWrap, DefaultWidthWrapsTheLastFourBytesAlone) {
    Bytes key(16, 3);
    struct Case {
        int width;  // 0: the default
        const char* iv;
        const char* next;  // counter block after one block
    } cases[] = {
        {0, "000102030405060708090a0bffffffff", "000102030405060708090a0b00000000"},
        {16, "000102030405060708090a0bffffffff", "000102030405060708090a0c00000000"},
        {16, "0001020304050607ffffffffffffffff", "00010203040506080000000000000000"},
        {6, "0001020304050607ffffffffffffffff", "0001020304050607ffff000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iv);
        CipherCtx ctx(GetParam().ctr);
        ctx.start(key, true, fromHex(c.iv));
        if (c.width != 0) setWidth(ctx.get(), c.width);
        // One full block moves the counter exactly one step, which the chain block read below then
        // shows. In the width 6 row the carry stops after six bytes, so the two ff bytes before
        // them stay.
        ctx.update(Bytes(16, 0));
        void* counter = nullptr;
        ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_CHAIN_BLOCK, nullptr, &counter), ZI_ST_OK);
        EXPECT_EQ(toHex(static_cast<std::uint8_t*>(counter), 16), c.next);
    }
}

std::vector<AesRecords> ctrImplementations() { return allAesImplementations(); }
std::string implName(const ::testing::TestParamInfo<AesRecords>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllAes, CtrWrap, ::testing::ValuesIn(ctrImplementations()), implName);

}  // namespace
}  // namespace zel::test
