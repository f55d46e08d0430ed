// Message lengths beyond 2^32 bytes (64-byte framings) and 2^32 bits (128-byte framing)
// without hashing that much: our framing state and OpenSSL's context are both given the
// same long message count, then finish the same short tail; the carry between the length
// words and the encoded length field must agree.

#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level contexts expose their counters
#include "DigestContext.h"
#include "DigestRecords.h"

#include "kernel/sha/block_framing.h"

#include <gtest/gtest.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

namespace zel::test {
namespace {

// Runs init, sets the counters, update, final on an OpenSSL low-level context.
template <class Ctx, class SetCount>
Bytes opensslWithCount(int (*init)(Ctx*), int (*update)(Ctx*, const void*, std::size_t),
                       int (*final)(unsigned char*, Ctx*), std::size_t digestLength,
                       SetCount setCount, const Bytes& tail) {
    Ctx ctx;
    init(&ctx);
    setCount(ctx);
    update(&ctx, tail.data(), tail.size());
    Bytes out(digestLength);
    final(out.data(), &ctx);
    return out;
}

// The 64-byte framings count bytes; OpenSSL counts bits in its Nl/Nh words.
Bytes oracle64(const std::string& name, std::uint32_t countLow, std::uint32_t countHigh,
               const Bytes& tail) {
    const std::uint32_t nl = countLow << 3, nh = countHigh << 3 | countLow >> 29;
    auto set = [&](auto& c) {
        c.Nl = nl;
        c.Nh = nh;
    };
    if (name == "SHA1") return opensslWithCount<SHA_CTX>(SHA1_Init, SHA1_Update, SHA1_Final, 20, set, tail);
    if (name == "SHA224") return opensslWithCount<SHA256_CTX>(SHA224_Init, SHA224_Update, SHA224_Final, 28, set, tail);
    if (name == "SHA256") return opensslWithCount<SHA256_CTX>(SHA256_Init, SHA256_Update, SHA256_Final, 32, set, tail);
    if (name == "MD4") return opensslWithCount<MD4_CTX>(MD4_Init, MD4_Update, MD4_Final, 16, set, tail);
    if (name == "MD5") return opensslWithCount<MD5_CTX>(MD5_Init, MD5_Update, MD5_Final, 16, set, tail);
    throw std::logic_error("no 64-byte oracle for " + name);
}

Bytes oracle128(const std::string& name, std::uint32_t bitsLow, std::uint32_t bitsHigh, const Bytes& tail) {
    auto set = [&](SHA512_CTX& c) {
        c.Nl = static_cast<std::uint64_t>(bitsHigh) << 32 | bitsLow;
        c.Nh = 0;
    };
    if (name == "SHA384") return opensslWithCount<SHA512_CTX>(SHA384_Init, SHA384_Update, SHA384_Final, 48, set, tail);
    if (name == "SHA512") return opensslWithCount<SHA512_CTX>(SHA512_Init, SHA512_Update, SHA512_Final, 64, set, tail);
    throw std::logic_error("no 128-byte oracle for " + name);
}

class DigestCounters : public ::testing::TestWithParam<DigestRecordCase> {};

TEST_P(DigestCounters, LengthWordsCarryLikeOpenssl) {
    const auto& record = GetParam();
    const Bytes tail = randomBytes(300, 31);
    struct Start {
        std::uint32_t low, high;
    };
    // Whole blocks so far, so the buffer is empty: a low word about to wrap, a low word
    // whose top bits move into the high word when counted in bits, and a high word at its top.
    for (const Start start : {Start{0xFFFFFF00u, 0x1Fu}, Start{0xE0000000u, 0}, Start{0xFFFFFF80u, 0x1FFFFFFFu}}) {
        DigestContext ctx(record.method());
        Bytes expected;
        if (record.method()->blockLength == 64) {
            auto* st = static_cast<ZI_BLOCK64_STATE*>(ctx.framingState());
            st->countLow = start.low;
            st->countHigh = start.high;
            expected = oracle64(record.oracleName, start.low, start.high, tail);
        } else {
            auto* st = static_cast<ZI_BLOCK128_STATE*>(ctx.framingState());
            st->bitsLow = start.low << 3;  // whole 128-byte blocks in bits
            st->bitsHigh = start.high;
            expected = oracle128(record.oracleName, start.low << 3, start.high, tail);
        }
        EXPECT_EQ(toHex(ctx.digest(tail)), toHex(expected)) << std::hex << start.low << " " << start.high;
    }
}

std::vector<DigestRecordCase> countedRecords() {
    std::vector<DigestRecordCase> counted;
    for (const auto& r : allDigestRecords()) {
        if (r.oracleName != "MD2") counted.push_back(r);  // MD2 has no length counter
    }
    return counted;
}

INSTANTIATE_TEST_SUITE_P(Records, DigestCounters, ::testing::ValuesIn(countedRecords()),
                         [](const auto& info) { return recordLabel(info.param); });

}  // namespace
}  // namespace zel::test
