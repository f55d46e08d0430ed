// Derivation contexts: Hash_df against a reference written from SP 800-90A, the X9.63 KDF
// against the CAVS file ansx963_2001.txt and OpenSSL's X963KDF, and the kernel PBKDF1 and
// PBKDF2 against a Python reference and OpenSSL's PKCS5_PBKDF2_HMAC.

#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/kdf/kdf_ctx.h"
#include "kernel/kdf/pbkdf.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"

#include "KernelTestSupport.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <random>
#include <sstream>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::TestMem;
using zel::test::toHex;

// Ties one kernel digest method to the names that the two reference implementations know it by.
// The length is in bytes and also serves as the key when a vector's digest is looked up.
struct KdfDigest {
    const char* name;    // OpenSSL's
    const char* python;  // hashlib's
    const Z_DIGEST_METHOD* (*method)();
    std::uint32_t length;
};
// GoogleTest finds this by argument-dependent lookup when it prints a test parameter. Without it a
// failure would show the raw bytes of the struct, pointers included.
void PrintTo(const KdfDigest& d, std::ostream* os) { *os << d.name; }

// The order matters: tests below take index 0 for SHA-1 and index 2 for SHA-256 when they ask
// OpenSSL for the expected bytes. The lengths must stay distinct, or digestOfLength would return
// the first of two equal ones.
const KdfDigest kShaDigests[] = {
    {"SHA1", "sha1", zi_method_sha1_c_small32, 20},     {"SHA224", "sha224", zi_method_sha224_c_small, 28},
    {"SHA256", "sha256", zi_method_sha256_c_small, 32}, {"SHA384", "sha384", zi_method_sha384_c_small, 48},
    {"SHA512", "sha512", zi_method_sha512_c_small, 64},
};

// A derivation context for a method and digest; freed with the object.
class Kdf {
public:
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed step
    // is recorded here and the test goes on.
    Kdf(const Z_KDF_METHOD* method, const Z_DIGEST_METHOD* digest) {
        EXPECT_EQ(zi_kdf_ctx_new(m_ctx.out(), method, m_mem.get()), ZI_ST_OK);
        EXPECT_EQ(zi_kdf_ctx_set_info(m_ctx.get(), ZI_KDF_SET_DIGEST, 0, const_cast<Z_DIGEST_METHOD*>(digest)), ZI_ST_OK);
    }
    Z_KDF_CTX* get() const { return m_ctx.get(); }
    // zi_kdf_ctx_new over the context held, which it re-binds in place or replaces.
    ZiStatus renew(const Z_KDF_METHOD* method, Z_MEM* mem) {
        // Ownership leaves m_ctx before the call because the call may replace the pointer in slot.
        // Whatever slot holds afterwards is owned again, so the context is neither freed twice nor
        // lost.
        Z_KDF_CTX* slot = m_ctx.release();
        const ZiStatus status = zi_kdf_ctx_new(&slot, method, mem);
        m_ctx.reset(slot);
        return status;
    }
    Z_MEM* mem() const { return m_mem.get(); }
    // One item of `length` (bytes, or bits with flag 0x8) from (secret, information).
    Bytes derive(const Bytes& secret, const Bytes& information, std::uint32_t length, std::uint32_t flags = 0) {
        // An empty input is still given (a null pointer would keep the earlier one).
        static const std::uint8_t kNothing = 0;
        EXPECT_EQ(zi_kdf_ctx_set_inputs(m_ctx.get(), secret.empty() ? &kNothing : secret.data(),
                                        static_cast<std::uint32_t>(secret.size()),
                                        information.empty() ? &kNothing : information.data(),
                                        static_cast<std::uint32_t>(information.size()), flags),
                  ZI_ST_OK);
        // The buffer is counted in bytes while the item keeps the caller's unit: 521 bits give
        // (521 + 7) / 8 = 66 bytes, but item.length stays 521.
        Bytes out((flags & ZI_KDF_LENGTH_IN_BITS) ? (length + 7) / 8 : length);
        ZI_KDF_ITEM item = {out.data(), length};
        EXPECT_EQ(zi_kdf_ctx_derive(m_ctx.get(), &item, 1), ZI_ST_OK);
        return out;
    }

private:
    TestMem m_mem;
    ZEL::UniquePtr<Z_KDF_CTX> m_ctx;  // goes before the memory it was drawn from
};

// ---- Hash_df -------------------------------------------------------------------------------

// SP 800-90A section 10.3.1, from the standard: the leftmost no_of_bits bits of
// Hash(counter || no_of_bits || input) || ..., here returned right-aligned in whole bytes.
constexpr const char* kHashDfReference = R"(
import hashlib, sys
for line in sys.stdin:
    name, data, bits = line.split()
    data = bytes.fromhex(data); bits = int(bits)
    temp = b""; counter = 1
    while len(temp) * 8 < bits:
        temp += hashlib.new(name, bytes([counter]) + bits.to_bytes(4, "big") + data).digest()
        counter += 1
    value = int.from_bytes(temp, "big") >> (len(temp) * 8 - bits)
    print(value.to_bytes((bits + 7) // 8, "big").hex())
)";

class HashDf : public ::testing::TestWithParam<KdfDigest> {};

// All cases are drawn first and written as lines of one input, so a single Python process answers
// them in order. The kernel side then runs over the same list, and one context serves all 40
// cases, so inputs or a length unit left over from an earlier case would show as a mismatch.
TEST_P(HashDf, MatchesTheStandardForByteAndBitLengths) {
    const KdfDigest& d = GetParam();
    Kdf kdf(zi_kdf_hash_df_method(), d.method());
    std::mt19937 rng(0xDF);
    struct Case {
        Bytes information, secret;
        std::uint32_t length;
        bool bits;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    for (int i = 0; i < 40; ++i) {
        // Even cases ask for 1 to 90 bytes, odd ones for 1 to 700 bits. Braced initialisers are
        // evaluated left to right, so the sequence drawn from rng is the same on every run. The
        // seeds 2i and 2i + 1 keep the two inputs of a case, and those of different cases, apart.
        Case c{randomBytes(rng() % 3 == 0 ? 0 : rng() % 70, 2 * i), randomBytes(1 + rng() % 200, 2 * i + 1),
               static_cast<std::uint32_t>(i % 2 ? 1 + rng() % 700 : 1 + rng() % 90), i % 2 == 1};
        // Pins one length that is not a multiple of 8, so that each digest meets it whatever the
        // generator draws.
        if (i == 1) c.length = 521;
        // The reference knows bits only, because the bit count is itself hashed: an item of 20
        // bytes goes in as 160.
        const std::uint32_t bits = c.bits ? c.length : c.length * 8;
        // The information comes before the secret with nothing between them, which is the order
        // the derivation has to hash them in. The secret has at least one byte, so the hex field
        // is never empty and the line always splits into three.
        input << d.python << " " << toHex(c.information) << toHex(c.secret) << " " << bits << "\n";
        cases.push_back(c);
    }
    std::istringstream answers(zel::test::runPython(kHashDfReference, input.str()));
    for (const Case& c : cases) {
        std::string expected;
        // Stops at a missing answer, for instance when the script ended early, instead of
        // comparing the remaining cases with empty strings.
        ASSERT_TRUE(std::getline(answers, expected));
        EXPECT_EQ(toHex(kdf.derive(c.secret, c.information, c.length, c.bits ? ZI_KDF_LENGTH_IN_BITS : 0)), expected)
            << c.length << (c.bits ? " bits" : " bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, HashDf, ::testing::ValuesIn(kShaDigests));

// 521 is 65 * 8 + 1, so a right-aligned result has 66 bytes with seven zero bits on top. SHA-256
// needs three blocks for it, 768 bits, of which the reference would shift out the last 247.
TEST(HashDfItems, A521BitItemHoldsOneBitInItsFirstByte) {
    Kdf kdf(zi_kdf_hash_df_method(), zi_method_sha256_c_small());
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        Bytes out = kdf.derive(randomBytes(40, seed), {}, 521, ZI_KDF_LENGTH_IN_BITS);
        ASSERT_EQ(out.size(), 66u);
        // A first byte left unmasked would still be 0 or 1 in about 2 of 256 cases, so one seed
        // proves little; twenty in a row leave practically no room for chance.
        EXPECT_LE(out[0], 1) << seed;
    }
}

// Hash_df hashes the requested length and starts its counter at 1 for each item, so two items of
// equal length from the same inputs must be equal. This is the opposite of X9.63, where items
// continue one stream.
TEST(HashDfItems, EachItemIsItsOwnDerivation) {
    Kdf kdf(zi_kdf_hash_df_method(), zi_method_sha1_c_small32());
    const Bytes secret = randomBytes(30, 5);
    // Called directly because Kdf::derive passes a single item. No information was set earlier, so
    // the null pointer leaves it empty.
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), secret.data(), 30, nullptr, 0, 0), ZI_ST_OK);
    Bytes a(10), b(10);
    ZI_KDF_ITEM items[2] = {{a.data(), 10}, {b.data(), 10}};
    ASSERT_EQ(zi_kdf_ctx_derive(kdf.get(), items, 2), ZI_ST_OK);
    EXPECT_EQ(a, b);
}

// ---- X9.63 --------------------------------------------------------------------------------

// The file's cases name their digest in a section before the case; the first block K1 that
// each case shows has the digest's length, which identifies it as well.
const KdfDigest* digestOfLength(std::size_t length) {
    // The result points into the static table and stays valid for the whole run; a length that no
    // row has gives null, which the caller must check before use.
    for (const KdfDigest& d : kShaDigests) {
        if (d.length == length) return &d;
    }
    return nullptr;
}

TEST(X963Kdf, MatchesTheCavsFile) {
    int checked = 0;
    for (const auto& v : zel::test::loadVectors("KDF/ansx963_2001.txt")) {
        // Entries without an input or without an expected output have nothing to compare and are
        // not counted.
        if (!v.has("Z") || !v.has("key_data")) continue;
        const KdfDigest* d = digestOfLength(v.bytes("K1").size());
        ASSERT_NE(d, nullptr) << "line " << v.line;
        // The digest can change from case to case, so each one gets a context of its own.
        Kdf kdf(zi_kdf_x963_method(), d->method());
        const Bytes expected = v.bytes("key_data");
        // SharedInfo is optional in an entry, and its absence means empty information.
        const Bytes info = v.has("SharedInfo") ? v.bytes("SharedInfo") : Bytes();
        EXPECT_EQ(toHex(kdf.derive(v.bytes("Z"), info, static_cast<std::uint32_t>(expected.size()))), toHex(expected))
            << "line " << v.line;
        ++checked;
    }
    // The exact count also catches a file that loads with no or too few entries, over which the
    // loop would pass without comparing anything.
    EXPECT_EQ(checked, 100) << "every case of the file";
}

// Gives the reference output for one secret and information. The function returns a value, which
// rules out ASSERT macros; a failure is recorded and the buffer is returned as it is, so the
// caller's comparison normally fails too.
Bytes opensslX963(const KdfDigest& d, const Bytes& secret, const Bytes& info, std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so the fetched one can be dropped at
    // once.
    EVP_KDF_free(kdf);
    // The parameters point at the caller's buffers without copying them, so those must live until
    // the derive call returns. The casts are needed only because the constructors take non-const
    // pointers. A size of 0 for the digest name makes OpenSSL measure the string, and the end
    // marker closes the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(d.name), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
        OSSL_PARAM_END};
    Bytes out(length);
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    return out;
}

// Lengths run to 300 bytes, which is up to 15 blocks of SHA-1, and about a third of the cases have
// empty information. The context is reused for the 25 cases of a digest, so each must fully
// replace the inputs of the one before.
TEST(X963Kdf, MatchesOpensslOnRandomInputs) {
    std::mt19937 rng(0x963);
    for (const KdfDigest& d : kShaDigests) {
        Kdf kdf(zi_kdf_x963_method(), d.method());
        for (int i = 0; i < 25; ++i) {
            const Bytes secret = randomBytes(1 + rng() % 80, 10 * i);
            const Bytes info = randomBytes(rng() % 3 == 0 ? 0 : rng() % 60, 10 * i + 1);
            const std::uint32_t length = 1 + rng() % 300;
            EXPECT_EQ(toHex(kdf.derive(secret, info, length)), toHex(opensslX963(d, secret, info, length)))
                << d.name << " " << length;
        }
    }
}

// Two items of 10 and 30 bytes with SHA-1: 10 bytes of K1, then the other 10 of K1 and 20 of K2.
TEST(X963Kdf, ItemsShareOneOutputStream) {
    Kdf kdf(zi_kdf_x963_method(), zi_method_sha1_c_small32());
    const Bytes secret = randomBytes(24, 1), info = randomBytes(8, 2);
    // Asked for as one 40-byte output, exactly two SHA-1 blocks, and cut at byte 10 below to match
    // the two items.
    const Bytes stream = opensslX963(kShaDigests[0], secret, info, 40);
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), secret.data(), 24, info.data(), 8, 0), ZI_ST_OK);
    Bytes first(10), second(30);
    ZI_KDF_ITEM items[2] = {{first.data(), 10}, {second.data(), 30}};
    ASSERT_EQ(zi_kdf_ctx_derive(kdf.get(), items, 2), ZI_ST_OK);
    EXPECT_EQ(toHex(first), toHex(Bytes(stream.begin(), stream.begin() + 10)));
    EXPECT_EQ(toHex(second), toHex(Bytes(stream.begin() + 10, stream.end())));
    // Each call starts the counter at 1 again and drops what was left.
    Bytes again(10);
    ZI_KDF_ITEM one = {again.data(), 10};
    ASSERT_EQ(zi_kdf_ctx_derive(kdf.get(), &one, 1), ZI_ST_OK);
    EXPECT_EQ(again, first);
    // An item length in bits is rounded up to whole bytes.
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), nullptr, 0, nullptr, 0, ZI_KDF_LENGTH_IN_BITS), ZI_ST_OK);
    // 9 bits need (9 + 7) / 8 = 2 bytes. The comparison is with the first two bytes of the stream
    // unchanged: unlike Hash_df, nothing is shifted or masked. The null inputs above change only
    // the length unit and keep the secret and information.
    Bytes bits(2);
    ZI_KDF_ITEM nine = {bits.data(), 9};
    ASSERT_EQ(zi_kdf_ctx_derive(kdf.get(), &nine, 1), ZI_ST_OK);
    EXPECT_EQ(toHex(bits), toHex(Bytes(stream.begin(), stream.begin() + 2)));
}

// ---- the context record --------------------------------------------------------------------

TEST(KdfContext, NullInputsKeepWhatWasSetBefore) {
    Kdf kdf(zi_kdf_x963_method(), zi_method_sha256_c_small());
    const Bytes secret = randomBytes(32, 3), info = randomBytes(12, 4);
    const Bytes expected = opensslX963(kShaDigests[2], secret, info, 50);
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), secret.data(), 32, info.data(), 12, 0), ZI_ST_OK);
    // The secret is replaced and then put back, both times with a null information pointer. The 12
    // bytes given in the first call must survive both, or the 50 derived bytes differ from the
    // reference.
    const Bytes other = randomBytes(40, 5);
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), other.data(), 40, nullptr, 0, 0), ZI_ST_OK);
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), secret.data(), 32, nullptr, 0, 0), ZI_ST_OK);
    Bytes out(50);
    ZI_KDF_ITEM item = {out.data(), 50};
    ASSERT_EQ(zi_kdf_ctx_derive(kdf.get(), &item, 1), ZI_ST_OK);
    EXPECT_EQ(toHex(out), toHex(expected)) << "the information set first is still in force";
}

TEST(KdfContext, ReBindingInPlaceStartsTheNewMethodClean) {
    Kdf kdf(zi_kdf_hash_df_method(), zi_method_sha512_c_small());
    const Bytes secret = randomBytes(32, 6);
    // The output is ignored; the call puts the Hash DF state to use, so that the re-binding has
    // something real to discard.
    kdf.derive(secret, {}, 20);
    Z_KDF_CTX* before = kdf.get();
    // The X9.63 state fits in the Hash DF block: the context is re-bound in place, and the
    // Hash DF digest context goes with the old state (the sanitizer build sees a leak if not).
    ASSERT_EQ(kdf.renew(zi_kdf_x963_method(), nullptr), ZI_ST_OK);
    EXPECT_EQ(kdf.get(), before);
    // The digest is set again after the re-binding. SHA-1 is chosen to differ from the earlier
    // SHA-512, so a digest left over from the old state would give other bytes.
    ASSERT_EQ(zi_kdf_ctx_set_info(kdf.get(), ZI_KDF_SET_DIGEST, 0, const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
              ZI_ST_OK);
    EXPECT_EQ(toHex(kdf.derive(secret, {}, 30)), toHex(opensslX963(kShaDigests[0], secret, {}, 30)));
}

TEST(KdfContext, Checks) {
    EXPECT_EQ(zi_kdf_ctx_set_inputs(nullptr, nullptr, 0, nullptr, 0, 0), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_kdf_ctx_derive(nullptr, nullptr, 0), ZI_ST_NULL_ARG);
    // A null context is reported here as having no method, not as a null argument like in the two
    // calls above.
    EXPECT_EQ(zi_kdf_ctx_set_info(nullptr, 1, 0, nullptr), ZI_ST_NO_METHOD);
    Z_KDF_CTX* ctx = nullptr;
    EXPECT_EQ(zi_kdf_ctx_new(&ctx, zi_kdf_x963_method(), nullptr), ZI_ST_NO_ALLOCATOR);
    EXPECT_EQ(zi_kdf_ctx_free(nullptr), ZI_ST_OK);
    Kdf kdf(zi_kdf_hash_df_method(), zi_method_sha1_c_small32());
    // 255 digest blocks at most.
    std::vector<std::uint8_t> big(256 * 20);
    ASSERT_EQ(zi_kdf_ctx_set_inputs(kdf.get(), big.data(), 1, nullptr, 0, 0), ZI_ST_OK);
    // 255 * 20 + 1 = 5101 bytes would need a 256th SHA-1 block, and the one-byte counter ends at
    // 255. The item of 5100 bytes that follows uses the same context, so the refusal must leave it
    // usable.
    ZI_KDF_ITEM tooLong = {big.data(), 255 * 20 + 1};
    EXPECT_EQ(zi_kdf_ctx_derive(kdf.get(), &tooLong, 1), ZI_ST_BAD_PARAMETER);
    ZI_KDF_ITEM longest = {big.data(), 255 * 20};
    EXPECT_EQ(zi_kdf_ctx_derive(kdf.get(), &longest, 1), ZI_ST_OK);
}

// ---- PBKDF2 and PBKDF1 over kernel contexts ----------------------------------------------------

TEST(Pbkdf2Kernel, MatchesOpensslOverEveryShaDigest) {
    std::mt19937 rng(0x5CF2);
    TestMem mem;
    for (const KdfDigest& d : kShaDigests) {
        for (int i = 0; i < 8; ++i) {
            Z_DIGEST_CTX* prf = nullptr;
            // The digest must be chosen before the key is set, since HMAC needs it to hash a long
            // key or pad a short one. zi_pbkdf2 then receives the keyed context in place of the
            // password.
            ASSERT_EQ(zi_digest_ctx_new(&prf, zi_method_hmac(), mem.get()), ZI_ST_OK);
            void* inner = const_cast<Z_DIGEST_METHOD*>(d.method());
            ASSERT_EQ(zi_digest_ctx_ctrl(prf, ZI_MAC_SET_DIGEST, nullptr, &inner), ZI_ST_OK);
            // Up to 149 bytes, so passwords fall on both sides of the HMAC block size, 64 bytes
            // for SHA-1 to SHA-256 and 128 for SHA-384 and SHA-512. A length of 0 is possible too.
            const Bytes password = randomBytes(rng() % 150, 3 * i);
            const Bytes salt = randomBytes(1 + rng() % 40, 3 * i + 1);
            const std::uint32_t iterations = 1 + rng() % 300;
            const std::uint32_t length = 1 + rng() % 200;
            ASSERT_EQ(zi_digest_ctx_set_key(prf, password.data(), static_cast<std::uint32_t>(password.size())), ZI_ST_OK);
            Bytes ours(length), theirs(length);
            ASSERT_EQ(zi_pbkdf2(prf, salt.data(), static_cast<std::uint32_t>(salt.size()), iterations, ours.data(), length),
                      ZI_ST_OK);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                        salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations),
                                        EVP_get_digestbyname(d.name), static_cast<int>(length), theirs.data()),
                      1);
            EXPECT_EQ(toHex(ours), toHex(theirs)) << d.name << " c=" << iterations << " dkLen=" << length;
            zi_release_done(zi_digest_ctx_free(prf));
        }
    }
}

// PKCS #5 v1.5 section 5.1, from the standard.
constexpr const char* kPbkdf1Reference = R"(
import hashlib, sys
for line in sys.stdin:
    name, password, salt, count, length = line.split()
    t = hashlib.new(name, bytes.fromhex(password) + bytes.fromhex(salt)).digest()
    for _ in range(int(count) - 1):
        t = hashlib.new(name, t).digest()
    print(t[:int(length)].hex())
)";

TEST(Pbkdf1Kernel, MatchesTheStandard) {
    // The reference is Python alone, so no OpenSSL name is needed here.
    struct Digest {
        const char* python;
        const Z_DIGEST_METHOD* (*method)();
        std::uint32_t length;
    };
    const Digest digests[] = {{"md5", zi_method_md5_c_small, 16}, {"sha1", zi_method_sha1_c_small32, 20}};
    std::mt19937 rng(0x5CF1);
    TestMem mem;
    std::ostringstream input;
    std::vector<Bytes> ours;
    for (const Digest& d : digests) {
        for (int i = 0; i < 10; ++i) {
            Z_DIGEST_CTX* ctx = nullptr;
            ASSERT_EQ(zi_digest_ctx_new(&ctx, d.method(), mem.get()), ZI_ST_OK);
            // The password has at least one byte because the script splits each line at blanks and
            // expects five fields. PBKDF1 is defined with a salt of 8 bytes.
            const Bytes password = randomBytes(1 + rng() % 60, 2 * i), salt = randomBytes(8, 2 * i + 1);
            // PBKDF1 returns a prefix of a single digest, so the length is drawn from 1 to the
            // digest's length.
            const std::uint32_t count = 1 + rng() % 100, length = 1 + rng() % d.length;
            Bytes out(length);
            ASSERT_EQ(zi_pbkdf1(ctx, password.data(), static_cast<std::uint32_t>(password.size()), salt.data(), 8, count,
                                out.data(), length),
                      ZI_ST_OK);
            // The outputs are kept in the order of the input lines, which is all that pairs them
            // with the answers later.
            ours.push_back(out);
            input << d.python << " " << toHex(password) << " " << toHex(salt) << " " << count << " " << length << "\n";
            // One byte more than the digest, 17 for MD5 and 21 for SHA-1, must be refused, as
            // PBKDF1 has no second block to take it from.
            Bytes tooLong(d.length + 1);
            EXPECT_EQ(zi_pbkdf1(ctx, password.data(), 1, salt.data(), 8, 1, tooLong.data(), d.length + 1),
                      ZI_ST_BAD_PARAMETER);
            zi_release_done(zi_digest_ctx_free(ctx));
        }
    }
    std::istringstream answers(zel::test::runPython(kPbkdf1Reference, input.str()));
    for (const Bytes& out : ours) {
        std::string expected;
        ASSERT_TRUE(std::getline(answers, expected));
        EXPECT_EQ(toHex(out), expected);
    }
}

}  // namespace
