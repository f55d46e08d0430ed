// What the DES, triple-DES, Camellia, RC2 and RC5 records do beyond their answers: key lengths,
// parity, the direction rules of the key set-up, the auxiliary numbers of RC2 and RC5, the RC5
// schedule's memory, and the DES key check.

#include "CipherOracles.h"
#include "KernelTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "kernel/camellia/camellia.h"
#include "kernel/des/des.h"
#include "kernel/rc2/rc2.h"
#include "kernel/rc5/rc5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace zel::test {
namespace {

// Checks key set-up, mostly through a CipherCtx and in places by calling the schedule expansions
// directly. setAux passes its number in the length field of a Z_DATA that has no data; it succeeds
// even for counts the cipher does not take, and the refusal comes from the next key set-up, so it
// has to run before the key is set. setKey hands back the raw status so that refusals can be
// compared, while tests that need output go through start and update. Generators and byte strings
// are given fixed seeds.
void setAux(Z_CIPHER_CTX* ctx, std::uint32_t aux) {
    Z_DATA item{aux, nullptr};
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx, ZI_CIPHER_CTRL_SET_AUX, &item, nullptr), ZI_ST_OK);
}

// Reads the number back the way setAux wrote it, through the length field. The check is an EXPECT
// because gtest's ASSERT macros can only be used in functions that return void.
std::uint32_t aux(Z_CIPHER_CTX* ctx) {
    Z_DATA item{0, nullptr};
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx, ZI_CIPHER_CTRL_GET_AUX, &item, nullptr), ZI_ST_OK);
    return item.length;
}

// Passes the key's real size on unchanged, so a wrong length reaches the record's own check, and
// returns the status instead of asserting on it.
ZiStatus setKey(const CipherCtx& ctx, const Bytes& key, bool encrypt) {
    return zi_cipher_ctx_set_key(ctx.get(), key.data(), static_cast<std::uint32_t>(key.size()), encrypt ? 1 : 0, 0);
}

// Makes a new context for each call, so two results being compared share no schedule or chaining
// state. No IV is given, as ECB has none.
Bytes ecb(const Z_CIPHER_METHOD* method, const Bytes& key, bool encrypt, const Bytes& data) {
    CipherCtx ctx(method);
    ctx.start(key, encrypt);
    return ctx.update(data);
}

// ---- DES and triple DES -------------------------------------------------------------------

TEST(DesKeys, ParityBitsDoNotChangeTheSchedule) {
    std::mt19937_64 rng(46);
    for (int round = 0; round < 64; ++round) {
        Bytes key = randomBytes(8, rng());
        Bytes flipped = key;
        // Flips the lowest bit of some bytes and not of others, as DES takes seven key bits from
        // each byte and leaves the lowest for parity. A byte 0x01 may become 0x00, and the
        // schedule must stay the same.
        for (auto& b : flipped) b ^= static_cast<std::uint8_t>(rng() & 1);
        ZI_DES_SCHEDULE a{}, b{};
        zi_des_expand_key(&a, key.data());
        zi_des_expand_key(&b, flipped.data());
        EXPECT_EQ(std::memcmp(a.roundKeys, b.roundKeys, sizeof a.roundKeys), 0);
    }
}

// The two key expansions differ only in the size of their tables.
TEST(DesKeys, BothExpansionsGiveTheSameSchedule) {
    std::mt19937_64 rng(17);
    for (int round = 0; round < 256; ++round) {
        Bytes key = randomBytes(8, rng());
        // Both start zeroed, so members that neither expansion writes still compare equal when the
        // whole structures are compared below.
        ZI_DES_SCHEDULE a{}, b{};
        zi_des_expand_key(&a, key.data());
        zi_des_expand_key_small_tables(&b, key.data());
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
}

// Triple DES encrypts, decrypts and encrypts again. With K1 = K2 = K3 the first two steps cancel,
// which leaves a single DES encryption.
TEST(DesKeys, TripleDesWithThreeEqualKeysIsDes) {
    Bytes k = fromHex("0123456789abcdef"), data = randomBytes(64, 5);
    Bytes k3 = k;
    // Copies from k and not from k3, because a vector may not be given a range of its own elements
    // to insert.
    k3.insert(k3.end(), k.begin(), k.end());
    k3.insert(k3.end(), k.begin(), k.end());
    EXPECT_EQ(ecb(zi_method_des3_ecb_c_small(), k3, true, data), ecb(zi_method_des_ecb_c_small(), k, true, data));
}

// The 24-byte rule belongs to the record: the same 16 bytes that it refuses are accepted by
// zi_des3_expand_key when that is called directly.
TEST(DesKeys, TwoKeyTripleDesIsRefusedByTheRecordButExtendedByTheKeySetup) {
    Bytes two = randomBytes(16, 8);
    CipherCtx ctx(zi_method_des3_cbc_c_small());
    EXPECT_EQ(setKey(ctx, two, true), ZI_ST_BAD_LENGTH);

    // The set-up itself takes the 16-byte form as K1 K2 K1.
    ZI_DES3_SCHEDULE fromTwo{}, fromThree{};
    Bytes three = two;
    three.insert(three.end(), two.begin(), two.begin() + 8);
    ASSERT_EQ(zi_des3_expand_key(&fromTwo, two.data(), 16), ZI_ST_OK);
    ASSERT_EQ(zi_des3_expand_key(&fromThree, three.data(), 24), ZI_ST_OK);
    EXPECT_EQ(std::memcmp(&fromTwo, &fromThree, sizeof fromTwo), 0);
    // A single 8-byte key is refused even here, so the expansion does not fall back to plain DES.
    EXPECT_EQ(zi_des3_expand_key(&fromTwo, three.data(), 8), ZI_ST_BAD_LENGTH);
}

TEST(DesKeys, WrongLengthsAreRefused) {
    for (auto record : {zi_method_des_ecb_c_small, zi_method_des_cfb64_c_small}) {
        // 7 and 9 lie on either side of the right length of 8; 16 is a whole number of DES keys
        // and is still refused.
        for (std::size_t length : {7u, 9u, 16u}) {
            CipherCtx ctx(record());
            EXPECT_EQ(setKey(ctx, Bytes(length, 1), true), ZI_ST_BAD_LENGTH) << record()->name << " " << length;
        }
    }
    for (auto record : {zi_method_des3_ecb_c_small, zi_method_des3_ofb64_c_small}) {
        // 23 and 25 lie on either side of 24, while 8 and 16 are one and two whole DES keys, so
        // being a multiple of 8 is not enough.
        for (std::size_t length : {8u, 16u, 23u, 25u}) {
            CipherCtx ctx(record());
            EXPECT_EQ(setKey(ctx, Bytes(length, 1), true), ZI_ST_BAD_LENGTH) << record()->name << " " << length;
        }
    }
}

// Decryption turns the one schedule around in place; a set-up without a key for encryption
// turns it back.
TEST(DesKeys, RekeyingForDecryptionAndBackWithoutAKeyRestoresEncryption) {
    // ECB and CBC are the modes that run the block cipher backwards to decrypt, so the direction
    // of the schedule matters in them. CFB and OFB use the encryption direction both ways.
    for (auto record : {zi_method_des_cbc_c_small, zi_method_des3_cbc_c_small, zi_method_des3_ecb_c_small}) {
        SCOPED_TRACE(record()->name);
        std::size_t keyLength = record()->maxKeyLength;
        // For ECB ivLength is 0, so iv stays empty and the steps below that set it are skipped.
        Bytes key = randomBytes(keyLength, 3), iv = record()->ivLength ? randomBytes(8, 4) : Bytes{};
        Bytes data = randomBytes(48, 6);
        CipherCtx reference(record());
        reference.start(key, true, iv);
        Bytes expected = reference.update(data);

        CipherCtx ctx(record());
        ctx.start(key, false, iv);
        // A set-up without a key for encryption turns the decryption schedule back.
        ASSERT_EQ(zi_cipher_ctx_init(ctx.get(), nullptr, nullptr, 0, 1, 0), ZI_ST_OK);
        // Puts the chain at the same starting value as the reference, so that a difference in the
        // output can only come from the schedule.
        if (!iv.empty()) {
            ASSERT_EQ(zi_cipher_ctx_set_iv(ctx.get(), iv.data(), 8, 0), ZI_ST_OK);
        }
        EXPECT_EQ(ctx.update(data), expected);
        // And the restart for decryption turns it around again.
        ASSERT_EQ(zi_cipher_ctx_restart(ctx.get(), 0), ZI_ST_OK);
        // Encrypting 48 bytes has moved the CBC chain on to the last ciphertext block. Without iv
        // put back, the first decrypted block would come out wrong.
        if (!iv.empty()) {
            ASSERT_EQ(zi_cipher_ctx_set_iv(ctx.get(), iv.data(), 8, 0), ZI_ST_OK);
        }
        EXPECT_EQ(ctx.update(expected), data);
    }
}

// The restart supplies no key, so it can only work with a schedule that already exists. Records of
// all five ciphers must report that there is none.
TEST(DesKeys, SetupWithoutAKeyOnANeverKeyedContextIsNotReady) {
    for (auto record : {zi_method_des_ecb_c_small, zi_method_des_ofb64_c_small, zi_method_des3_cbc_c_small,
                        zi_method_des3_cfb64_c_small, zi_method_cam_cbc_c_tiny, zi_method_rc2_ecb_c_small,
                        zi_method_rc5_32_cbc_k8_64}) {
        CipherCtx ctx(record());
        EXPECT_EQ(zi_cipher_ctx_restart(ctx.get(), 1), ZI_ST_NOT_READY) << record()->name;
    }
}

// SP 800-67's weak and semi-weak keys, a possibly weak key, each with its parity bits
// changed, and inside longer keys.
TEST(DesKeyCheck, WeakSemiWeakAndPossiblyWeakKeysAreFound) {
    // The first four are the weak keys, the next twelve are six semi-weak pairs with each key
    // beside its partner, and the last two are possibly weak ones.
    const char* weak[] = {
        "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
        "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
        "01e001e001f101f1", "e001e001f101f101", "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e",
        "011f011f010e010e", "1f011f010e010e01", "e0fee0fef1fef1fe", "fee0fee0fef1fef1",
        "1f1f01010e0e0101", "e001fe1ff101fe0e",
    };
    for (const char* hex : weak) {
        Bytes key = fromHex(hex);
        Z_DATA item{8, key.data()};
        EXPECT_EQ(zi_des_weak_key_check(&item), Z_ERR_BAD_DATA) << hex;
        // Turns 01 into 00 and fe into ff, so the check cannot be a plain byte comparison with a
        // table: it has to leave the parity bits out.
        for (auto& b : key) b ^= 1;
        EXPECT_EQ(zi_des_weak_key_check(&item), Z_ERR_BAD_DATA) << hex << " parity flipped";
        // Sixteen random bytes put the weak key at bytes 16 to 23, so a check that stopped after
        // the first or second block would miss it. The key used here still has its parity bits
        // flipped.
        Bytes longer = randomBytes(16, 9);
        longer.insert(longer.end(), key.begin(), key.end());
        Z_DATA three{24, longer.data()};
        EXPECT_EQ(zi_des_weak_key_check(&three), Z_ERR_BAD_DATA) << hex << " as K3";
    }
}

// The check must not be too eager either: 0 means that no block of the item matched.
TEST(DesKeyCheck, OrdinaryAndShortKeysPass) {
    std::mt19937_64 rng(1);
    for (int round = 0; round < 200; ++round) {
        Bytes key = randomBytes(24, rng());
        Z_DATA item{24, key.data()};
        EXPECT_EQ(zi_des_weak_key_check(&item), 0) << toHex(key);
    }
    // A weak key cut short, or spilling over a block boundary, is not a whole block.
    Bytes shortKey = fromHex("01010101010101");
    Z_DATA item{7, shortKey.data()};
    EXPECT_EQ(zi_des_weak_key_check(&item), 0);
    Bytes shifted = fromHex("aa0101010101010101");
    // The item is aa followed by eight bytes of 01. Its one whole block, aa and seven 01s, is not
    // weak, and the eight 01s start at offset 1, where no block begins.
    Z_DATA offset{9, shifted.data()};
    EXPECT_EQ(zi_des_weak_key_check(&offset), 0);
    EXPECT_EQ(zi_des_weak_key_check(nullptr), Z_ERR_NULL_ARG);
}

// ---- Camellia ------------------------------------------------------------------------------

TEST(CamelliaKeys, A192BitKeyIsThe256BitKeyEndingInTheComplement) {
    Bytes key24 = randomBytes(24, 192);
    Bytes key32 = key24;
    // Bytes 16 to 23 of the short key are inverted to form bytes 24 to 31 of the long one. The
    // cast is needed because ~ works on an int: 0x0f gives a negative number whose low byte is
    // 0xf0.
    for (int i = 16; i < 24; ++i) key32.push_back(static_cast<std::uint8_t>(~key24[i]));
    Bytes data = randomBytes(64, 3);
    EXPECT_EQ(ecb(zi_method_cam_ecb_c_tiny(), key24, true, data), ecb(zi_method_cam_ecb_c_tiny(), key32, true, data));
}

TEST(CamelliaKeys, OtherLengthsAreRefused) {
    ZI_CAMELLIA_SCHEDULE s{};
    // At 40 bytes the buffer is longer than any length tried below, so no call is told of more
    // bytes than there are.
    Bytes key(40, 1);
    for (std::uint32_t length : {0u, 15u, 20u, 31u}) {
        EXPECT_EQ(zi_camellia_expand_key(&s, key.data(), length), ZI_ST_BAD_LENGTH) << length;
    }
    CipherCtx ctx(zi_method_cam_cbc_c_tiny());
    EXPECT_EQ(setKey(ctx, Bytes(20, 1), true), ZI_ST_BAD_LENGTH);
}

// ---- RC2 -----------------------------------------------------------------------------------

TEST(Rc2Keys, EffectiveBitsAboveTheStandardsLimitAreRefused) {
    // One context is used throughout. The refused set-up leaves it without a key, so update
    // reports NOT_READY, and a later set-up with a valid count still succeeds. 1024 is accepted
    // with a 16-byte key, since effective bits are not limited by the 128 bits supplied.
    CipherCtx ctx(zi_method_rc2_cbc_c_small());
    setAux(ctx.get(), 1025);
    EXPECT_EQ(setKey(ctx, Bytes(16, 1), true), ZI_ST_BAD_PARAMETER);
    std::uint8_t block[8] = {};
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 8), ZI_ST_NOT_READY);
    setAux(ctx.get(), 1024);
    EXPECT_EQ(setKey(ctx, Bytes(16, 1), true), ZI_ST_OK);
}

TEST(Rc2Keys, KeysOfOneTo128BytesOnly) {
    // No auxiliary number is set, so only the key length decides. The refusal of 129 bytes does
    // not stop the same context from taking 128 and then 1.
    CipherCtx ctx(zi_method_rc2_ecb_c_small());
    EXPECT_EQ(setKey(ctx, Bytes(129, 1), true), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(setKey(ctx, Bytes(128, 1), true), ZI_ST_OK);
    EXPECT_EQ(setKey(ctx, Bytes(1, 1), true), ZI_ST_OK);
}

// ---- RC5 -----------------------------------------------------------------------------------

// Encrypts one zero block under a fixed key with the given auxiliary length.
Bytes rc5Block(std::uint32_t auxLength, std::uint32_t* auxAfter = nullptr) {
    CipherCtx ctx(zi_method_rc5_32_ecb_k8_64());
    setAux(ctx.get(), auxLength);
    Bytes key = fromHex("915f4619be41b2516355a50110a9ce91");
    EXPECT_EQ(setKey(ctx, key, true), ZI_ST_OK);
    // Read after the key set-up, because that is the step that replaces 0 or 300 with the count
    // really used.
    if (auxAfter != nullptr) *auxAfter = aux(ctx.get());
    return ctx.update(Bytes(8, 0));
}

TEST(Rc5Rounds, ZeroAndOutOfRangeMeanTwelve) {
    std::uint32_t after = 0;
    Bytes twelve = rc5Block(12);
    EXPECT_EQ(rc5Block(0, &after), twelve);
    EXPECT_EQ(after, 12u);
    EXPECT_EQ(rc5Block(300, &after), twelve);
    EXPECT_EQ(after, 12u);
    // Shows that the auxiliary number reaches the cipher at all; if it were ignored, the
    // comparisons above would hold trivially.
    EXPECT_NE(rc5Block(11), twelve);
}

// More rounds than the block functions have are refused, never silently cut to 20.
TEST(Rc5Rounds, MoreThanTwentyAreRefused) {
    // 21 is the first count past the limit. 255 is refused as well, whereas 300 in the test above
    // is taken as 12, so the two kinds of large number must be kept apart.
    for (std::uint32_t rounds : {21u, 25u, 255u}) {
        CipherCtx ctx(zi_method_rc5_32_cbc_k8_64());
        setAux(ctx.get(), rounds);
        EXPECT_EQ(setKey(ctx, Bytes(16, 1), true), ZI_ST_BAD_PARAMETER) << rounds;
        std::uint8_t block[8] = {};
        EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 8), ZI_ST_NOT_READY);
    }
}

TEST(Rc5Rounds, EveryRoundCountRoundTripsAndDiffers) {
    Bytes key = randomBytes(16, 20), data = randomBytes(64, 21);
    std::vector<Bytes> seen;
    for (std::uint32_t rounds = 1; rounds <= ZI_RC5_MAX_ROUNDS; ++rounds) {
        // The two directions use separate contexts, and both need the count before start, which
        // sets the key. With different counts the round trip would fail.
        CipherCtx enc(zi_method_rc5_32_cbc_k8_64()), dec(zi_method_rc5_32_cbc_k8_64());
        setAux(enc.get(), rounds);
        setAux(dec.get(), rounds);
        Bytes iv = randomBytes(8, rounds);
        enc.start(key, true, iv);
        dec.start(key, false, iv);
        Bytes cipher = enc.update(data);
        EXPECT_EQ(dec.update(cipher), data) << rounds;
        // Compares with the ciphertext of every smaller count, so two counts that ran the same
        // number of rounds would have to show up here.
        for (const Bytes& other : seen) EXPECT_NE(cipher, other) << rounds;
        seen.push_back(cipher);
    }
}

// The schedule lives in a block of its own: re-keying with no more rounds than it was made for
// keeps the block, more rounds replace it.
TEST(Rc5Schedule, IsReusedWhileLargeEnoughAndReplacedForMoreRounds) {
    CipherCtx ctx(zi_method_rc5_32_ecb_k8_64());
    setAux(ctx.get(), 16);
    Bytes key = randomBytes(16, 30);
    ASSERT_EQ(setKey(ctx, key, true), ZI_ST_OK);
    // Kept only to compare addresses. Once the schedule is replaced for 20 rounds, this pointer
    // must not be followed.
    void* first = ctx.get()->state;
    ASSERT_NE(first, nullptr);

    setAux(ctx.get(), 8);
    ASSERT_EQ(setKey(ctx, key, true), ZI_ST_OK);
    EXPECT_EQ(ctx.get()->state, first);
    EXPECT_EQ(static_cast<ZI_RC5_SCHEDULE*>(ctx.get()->state)->rounds, 8);
    // The block still has room for 16 rounds, so round keys from the earlier set-up could linger.
    // Matching a fresh 8-round context shows that they play no part.
    Bytes eight = ctx.update(Bytes(8, 0));
    CipherCtx fresh(zi_method_rc5_32_ecb_k8_64());
    setAux(fresh.get(), 8);
    ASSERT_EQ(setKey(fresh, key, true), ZI_ST_OK);
    EXPECT_EQ(eight, fresh.update(Bytes(8, 0)));

    setAux(ctx.get(), 20);
    ASSERT_EQ(setKey(ctx, key, true), ZI_ST_OK);
    EXPECT_EQ(static_cast<ZI_RC5_SCHEDULE*>(ctx.get()->state)->rounds, 20);
    // Checks the capacity and not the address, since a new block may happen to land where the old
    // one was.
    EXPECT_EQ(static_cast<ZI_RC5_SCHEDULE*>(ctx.get()->state)->capacity, 20);
}

// A saved state carries the round count; the restored context makes its own schedule.
TEST(Rc5Schedule, SavedStateRestoresTheRoundCount) {
    Bytes key = randomBytes(20, 40), iv = randomBytes(8, 41), data = randomBytes(40, 42);
    CipherCtx source(zi_method_rc5_32_ofb64_k8_64());
    setAux(source.get(), 7);
    source.start(key, true, iv);
    // 13 bytes are one block and 5 bytes of the next, so the saved state must also carry the
    // position inside a keystream block.
    Bytes head = source.update(Bytes(data.begin(), data.begin() + 13));
    Bytes state = source.exportState();
    // The source goes on after the export, and its last 27 bytes are what the restored context has
    // to produce.
    Bytes tail = source.update(Bytes(data.begin() + 13, data.end()));

    CipherCtx restored(zi_method_rc5_32_ofb64_k8_64());
    restored.importState(state);
    // The restored context was given neither key nor count, so 7 can only come from the state; the
    // default would be 12.
    EXPECT_EQ(aux(restored.get()), 7u);
    EXPECT_EQ(restored.update(Bytes(data.begin() + 13, data.end())), tail);
}

TEST(Rc5Keys, KeysUpTo255BytesThroughTheRecord) {
    CipherCtx ctx(zi_method_rc5_32_cbc_k8_64());
    // 255 bytes is the longest key that RC5 defines, so 256 is the first length to be refused.
    EXPECT_EQ(setKey(ctx, Bytes(256, 1), true), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(setKey(ctx, Bytes(255, 1), true), ZI_ST_OK);
    EXPECT_EQ(setKey(ctx, Bytes(1, 1), true), ZI_ST_OK);
}

}  // namespace
}  // namespace zel::test
