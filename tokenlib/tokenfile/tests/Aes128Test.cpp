// The token files' AES-128 layer: FIPS-197 C.1, the NIST AES-128 ECB known-answer files,
// and the keying rules of the context.

#include "tokenfile/Aes128.h"
#include "tokenfile/TknStatus.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

namespace {

// Known blocks are enciphered in place and compared in hex with published results, then a context
// is driven through a second key, a missing key and null arguments. A context goes through Init,
// SetKey, EncryptBlock and Free in that order. encryptOne takes a fresh context for each block
// because a keyed context keeps its first key, so one context could not serve vectors with
// different keys.
Bytes encryptOne(const Bytes& key, Bytes block) {
    Aes128Context ctx;
    EXPECT_EQ(Aes128Init(&ctx), kTknOk);
    EXPECT_EQ(Aes128SetKey(&ctx, key.data()), kTknOk);
    EXPECT_EQ(Aes128EncryptBlock(&ctx, block.data()), kTknOk);
    Aes128Free(&ctx);
    return block;
}

}  // namespace

TEST(Aes128, Fips197AppendixC1) {
    Bytes out = encryptOne(fromHex("000102030405060708090a0b0c0d0e0f"), fromHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(toHex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(Aes128, NistEcbKnownAnswers) {
    const char* files[] = {"ciphers/AES/ECB/ECBGFSbox128.rsp", "ciphers/AES/ECB/ECBKeySbox128.rsp",
                           "ciphers/AES/ECB/ECBVarKey128.rsp", "ciphers/AES/ECB/ECBVarTxt128.rsp"};
    int count = 0;
    for (const char* file : files) {
        for (const auto& v : zel::test::loadVectors(file)) {
            // Only enciphering is tested here; records of other sections are passed over and not
            // counted.
            if (v.section != "ENCRYPT") continue;
            EXPECT_EQ(toHex(encryptOne(v.bytes("KEY"), v.bytes("PLAINTEXT"))), toHex(v.bytes("CIPHERTEXT")))
                << file << " line " << v.line;
            ++count;
        }
    }
    // The exact total catches a file that loads short or a section name that matches nothing,
    // which would otherwise pass without a comparison.
    EXPECT_EQ(count, 284);
}

TEST(Aes128, TheFirstKeyStays) {
    Bytes first = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes second(16, 0xEE);
    Bytes block = fromHex("00112233445566778899aabbccddeeff");
    Aes128Context ctx;
    ASSERT_EQ(Aes128Init(&ctx), kTknOk);
    ASSERT_EQ(Aes128SetKey(&ctx, first.data()), kTknOk);
    // The second key is dropped although the call reports success, so the return code does not
    // tell a caller which key is in use.
    EXPECT_EQ(Aes128SetKey(&ctx, second.data()), kTknOk);
    ASSERT_EQ(Aes128EncryptBlock(&ctx, block.data()), kTknOk);
    Aes128Free(&ctx);
    EXPECT_EQ(toHex(block), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(Aes128, RefusalsLeaveTheBlockAlone) {
    Bytes block(16, 0x5A);
    Bytes key(16, 1);
    Aes128Context ctx;
    ASSERT_EQ(Aes128Init(&ctx), kTknOk);
    EXPECT_EQ(Aes128EncryptBlock(&ctx, block.data()), kTknErrNotKeyed);
    EXPECT_EQ(block, Bytes(16, 0x5A));
    // The context is still unkeyed here, so this code shows that the null block is noticed before
    // the missing key.
    EXPECT_EQ(Aes128EncryptBlock(&ctx, nullptr), kTknErrArgument);
    EXPECT_EQ(Aes128SetKey(&ctx, nullptr), kTknErrArgument);
    EXPECT_EQ(Aes128EncryptBlock(nullptr, block.data()), kTknErrArgument);
    EXPECT_EQ(Aes128SetKey(nullptr, key.data()), kTknErrArgument);
    EXPECT_EQ(Aes128Init(nullptr), kTknErrArgument);
    Aes128Free(&ctx);
    EXPECT_EQ(ctx.cipher, nullptr);
    EXPECT_EQ(ctx.keyed, 0);
    // Free has cleared both the cipher and the keyed flag, so a freed context answers like one
    // that never had a key.
    EXPECT_EQ(Aes128EncryptBlock(&ctx, block.data()), kTknErrNotKeyed);
    Aes128Free(nullptr);
}
