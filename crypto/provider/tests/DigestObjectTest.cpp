// Digest and HMAC objects on the built-in list against OpenSSL (nettle for MD2): streamed
// in random splits, one-shot, saved and restored mid-stream, duplicated, and HMAC
// verification with matching, wrong and short MACs.

#include "OpsFixture.h"
#include "OpsOracle.h"

#include "z_cr.h"
#include "harness/Bytes.h"
#include "kernel/digest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

// Each test makes an object with the fixture's make, drives it through init, update and final, and
// compares the output with a reference value computed separately for the same bytes. The two
// parameterised suites run the same bodies over the digest table and the HMAC table, so a new
// table row is covered without new test code. A running computation is carried across in two ways:
// as bytes read with get_info and given back with set_info under the same id, or as a live
// duplicate of the object. Refusal checks finish the computation afterwards, to show that the
// refused call changed nothing.
constexpr std::int32_t kSavedStateId = 30023;
constexpr std::int32_t kOutputLengthId = 44002;
constexpr std::int32_t kBlockLengthId = 44003;
constexpr std::int32_t kDigestContextId = 36101;
// Verification writes this value to its result word while the call itself returns 0.
constexpr std::int32_t kMismatch = 10001;

// The block length here is what the object must report under kBlockLengthId; for an HMAC it is the
// block of the underlying hash.
struct Algorithm {
    std::int32_t id;
    std::uint32_t block;
};

const Algorithm kDigests[] = {{kDigestNull, 1}, {kMd2, 16},    {kMd4, 64},    {kMd5, 64},   {kSha1, 64},
                              {kSha224, 64},    {kSha256, 64}, {kSha384, 128}, {kSha512, 128}};
const Algorithm kHmacs[] = {{kHmacSha1, 64},    {kHmacSha224, 64},  {kHmacSha256, 64},
                            {kHmacSha384, 128}, {kHmacSha512, 128}, {kHmacMd5, 64}};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Algorithm; without it a failing parameter is printed as raw bytes.
void PrintTo(const Algorithm& a, std::ostream* os) { *os << "algorithm " << a.id; }

// Feeds data in random pieces through `feed`.
template <typename Feed>
void inPieces(const Bytes& data, std::uint64_t seed, Feed feed) {
    std::mt19937_64 rng(seed);
    // Empty data never reaches feed, so a zero-byte message goes straight from init to final.
    for (std::size_t at = 0; at < data.size();) {
        // About one draw in four allows up to 499 bytes and the others up to 69, so pieces both
        // stay inside a block and span several. A draw may be 0, which makes an empty update; the
        // loop just draws again. The minimum keeps the last piece inside the data.
        std::size_t piece = std::min<std::size_t>(rng() % 4 == 0 ? rng() % 500 : rng() % 70, data.size() - at);
        feed(data.data() + at, static_cast<std::uint32_t>(piece));
        at += piece;
    }
}

Bytes saveState(Z_CR* object) {
    // A null data pointer asks for the length only; the second call then fills a buffer of exactly
    // that size. Z_DATA here just points into the vector, which must outlive the call.
    Z_DATA query{0, nullptr};
    EXPECT_EQ(Z_CR_get_info(object, kSavedStateId, &query), 0);
    Bytes state(query.length);
    Z_DATA item{query.length, state.data()};
    EXPECT_EQ(Z_CR_get_info(object, kSavedStateId, &item), 0);
    return state;
}

class DigestObject : public OnBuiltInList, public ::testing::WithParamInterface<Algorithm> {
protected:
    Bytes digestOf(Z_CR* object) {
        std::uint32_t length = 0;
        EXPECT_EQ(Z_CR_digest_final(object, nullptr, &length), 0);
        // The extra byte keeps data() non-null when the digest is empty. A null pointer would turn
        // the second call into another length query. The length passed on is still the one
        // reported, not the buffer's size.
        Bytes out(length + 1);
        EXPECT_EQ(Z_CR_digest_final(object, out.data(), &length), 0);
        out.resize(length);
        return out;
    }
};

TEST_P(DigestObject, RandomSplitsAndOneShotEqualTheReference) {
    const std::int32_t id = GetParam().id;
    // The sizes sit on padding edges. With 64-byte blocks, 55 bytes plus the 0x80 byte and an
    // 8-byte length fill one block exactly, and 56 spill into a second. With 128-byte blocks and a
    // 16-byte length the same edge lies between 111 and 112.
    for (std::size_t size : {0, 1, 55, 56, 64, 111, 112, 128, 1000, 10000}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const Bytes message = randomBytes(size, size + 17);
        const Bytes expected = referenceDigest(id, message);
        Z_CR* object = make(Z_CR_KIND_DIGEST, id);
        ASSERT_EQ(Z_CR_digest_init(object), 0);
        inPieces(message, size, [&](const std::uint8_t* p, std::uint32_t n) {
            EXPECT_EQ(Z_CR_digest_update(object, p, n), 0);
        });
        EXPECT_EQ(toHex(digestOf(object)), toHex(expected));
        // The context starts again after its final step.
        if (size != 0) {
            EXPECT_EQ(Z_CR_digest_update(object, message.data(), static_cast<std::uint32_t>(size)), 0);
        }
        // No init comes between the two finals, so a match here shows that the first one left no
        // trace of the earlier message.
        EXPECT_EQ(toHex(digestOf(object)), toHex(expected));

        // One call on a fresh object binds it and digests.
        Z_CR* once = make(Z_CR_KIND_DIGEST, id);
        // 64 bytes hold the longest digest in the table, that of SHA-512; the call lowers length
        // to what it wrote.
        Bytes out(64);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        // An empty vector may return a null data(), so the zero-byte case passes the address of a
        // real byte with length 0.
        const std::uint8_t none = 0;
        ASSERT_EQ(Z_CR_digest(once, size != 0 ? message.data() : &none, static_cast<std::uint32_t>(size), out.data(),
                              &length),
                  0);
        out.resize(length);
        EXPECT_EQ(toHex(out), toHex(expected));
    }
}

TEST_P(DigestObject, LengthsAndRefusals) {
    const std::int32_t id = GetParam().id;
    Z_CR* object = make(Z_CR_KIND_DIGEST, id);
    const std::uint8_t byte = 1;
    EXPECT_EQ(Z_CR_digest_update(object, &byte, 1), Z_ERR_INIT_NOT_CALLED) << "an unbound object";
    // Starting at -1 means a value that was never written cannot pass for a length of 0.
    std::int32_t length = -1, block = -1;
    ASSERT_EQ(Z_CR_get_info(object, kOutputLengthId, &length), 0);
    ASSERT_EQ(Z_CR_get_info(object, kBlockLengthId, &block), 0);
    // Only the size of the reference digest matters here, so an empty message will do. Both
    // lengths are read before init, so they must not depend on a bound context.
    EXPECT_EQ(static_cast<std::size_t>(length), referenceDigest(id, {}).size());
    EXPECT_EQ(static_cast<std::uint32_t>(block), GetParam().block);
    ASSERT_EQ(Z_CR_digest_init(object), 0);
    // A zero-length digest has no buffer that is too small, so it skips this check.
    if (length > 0) {
        Bytes small(static_cast<std::size_t>(length) - 1);
        std::uint32_t room = static_cast<std::uint32_t>(small.size());
        // The refusal also reports the room needed: for SHA-256, 31 goes in and 32 comes back.
        EXPECT_EQ(Z_CR_digest_final(object, small.data(), &room), Z_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(room, static_cast<std::uint32_t>(length));
    }
    std::int32_t unknown = 0;
    EXPECT_EQ(Z_CR_get_info(object, 12345, &unknown), Z_ERR_NOT_SUPPORTED);
    std::int32_t alternative = 0;
    EXPECT_EQ(Z_CR_set_info(object, 30013, &alternative), Z_ERR_NOT_IMPLEMENTED) << "no digest has alternatives";
}

// Saved mid-stream at several cuts, restored into a fresh object, continued: the same digest.
TEST_P(DigestObject, RestoredMidStreamEqualsAnUninterruptedRun) {
    const std::int32_t id = GetParam().id;
    const Bytes message = randomBytes(300, 99);
    const Bytes expected = referenceDigest(id, message);
    // The cuts fall at the start, just inside, on and just past a 64-byte block, and at 200, which
    // for 128-byte blocks leaves 72 bytes buffered. Each cut must leave at least 7 of the 300
    // bytes for the duplicate step below.
    for (std::size_t cut : {0, 1, 63, 64, 65, 200}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        Z_CR* first = make(Z_CR_KIND_DIGEST, id);
        ASSERT_EQ(Z_CR_digest_init(first), 0);
        ASSERT_EQ(Z_CR_digest_update(first, message.data(), static_cast<std::uint32_t>(cut)), 0);
        const Bytes state = saveState(first);
        if (id == kDigestNull) {
            // The null digest keeps no running state: its saved state is the header alone,
            // and a state of five bytes or fewer is refused.
            EXPECT_EQ(state.size(), 5u);
            Z_DATA data = dataOf(state);
            EXPECT_EQ(Z_CR_set_info(first, kSavedStateId, &data), Z_ERR_INVALID_STATE);
            continue;
        }
        Z_DIGEST_CTX* context = nullptr;
        ASSERT_EQ(Z_CR_get_info(first, kDigestContextId, &context), 0);
        std::uint32_t contextLength = 0;
        ASSERT_EQ(zi_digest_ctx_export_state(context, nullptr, &contextLength, 0), ZI_ST_OK);
        // A saved state is a five-byte header followed by the context's own export, whose length
        // was just asked with a null buffer.
        EXPECT_EQ(state.size(), 5 + contextLength);

        Z_CR* second = make(Z_CR_KIND_DIGEST, id);
        // The fresh object is bound before it takes the state. No init may follow the restore,
        // since that would start the digest over.
        ASSERT_EQ(Z_CR_digest_init(second), 0);
        Z_DATA data = dataOf(state);
        ASSERT_EQ(Z_CR_set_info(second, kSavedStateId, &data), 0);
        ASSERT_EQ(Z_CR_digest_update(second, message.data() + cut, static_cast<std::uint32_t>(message.size() - cut)),
                  0);
        EXPECT_EQ(toHex(digestOf(second)), toHex(expected));

        Z_CR* copy = nullptr;
        // Seven more bytes move the original past the saved point, which also shows that saving
        // did not disturb it. With cut 200 the duplicate starts at 207 and takes the last 93
        // bytes.
        ASSERT_EQ(Z_CR_digest_update(first, message.data() + cut, 7), 0);
        ASSERT_EQ(zi_obj_query(first, 0, &copy), 0);
        // The copy did not come from make, so it is added to the fixture's list by hand.
        objects.push_back(copy);
        ASSERT_EQ(Z_CR_digest_update(copy, message.data() + cut + 7, static_cast<std::uint32_t>(message.size() - cut - 7)),
                  0);
        EXPECT_EQ(toHex(digestOf(copy)), toHex(expected)) << "the duplicate";
    }
}

// The id becomes the test name's suffix, so ids must be unique within a table.
INSTANTIATE_TEST_SUITE_P(Digests, DigestObject, ::testing::ValuesIn(kDigests),
                         [](const ::testing::TestParamInfo<Algorithm>& info) { return std::to_string(info.param.id); });

// Malformed digest states: refused, the running digest unchanged.
TEST_F(OnBuiltInList, MalformedDigestStatesAreRefused) {
    const Bytes message = randomBytes(150, 5);
    Z_CR* sha256 = make(Z_CR_KIND_DIGEST, kSha256);
    ASSERT_EQ(Z_CR_digest_init(sha256), 0);
    // 70 bytes make one full 64-byte block and 6 buffered bytes, so the state holds both a
    // chaining value and a partial block.
    ASSERT_EQ(Z_CR_digest_update(sha256, message.data(), 70), 0);
    const Bytes valid = saveState(sha256);

    Z_CR* sha1 = make(Z_CR_KIND_DIGEST, kSha1);
    ASSERT_EQ(Z_CR_digest_init(sha1), 0);
    Z_DATA data = dataOf(valid);
    EXPECT_EQ(Z_CR_set_info(sha1, kSavedStateId, &data), Z_ERR_INVALID_STATE) << "a SHA-256 state in SHA-1";

    struct Row {
        const char* name;
        Bytes state;
        bool anyCode;  // the context's import decides the code
    };
    Bytes otherFormat = valid, cut = valid, header(valid.begin(), valid.begin() + 5);
    otherFormat[0] = 2;
    cut.resize(valid.size() - 3);
    Bytes longer = valid;
    // Placed right after the five-byte header, these bytes become the start of the context state.
    longer.insert(longer.begin() + 5, {0xFF, 0xFF});
    for (const Row& row : {Row{"another format", otherFormat, false}, Row{"only the header", header, false},
                           Row{"a context state cut short", cut, true},
                           Row{"a context state with a field length past its end", longer, true}}) {
        SCOPED_TRACE(row.name);
        Z_DATA spoiled = dataOf(row.state);
        int rc = Z_CR_set_info(sha256, kSavedStateId, &spoiled);
        if (row.anyCode) {
            EXPECT_NE(rc, 0);
        } else {
            EXPECT_EQ(rc, Z_ERR_INVALID_STATE);
        }
    }
    EXPECT_EQ(Z_CR_set_info(sha256, kSavedStateId, nullptr), Z_ERR_NULL_ARG);
    // The other 80 bytes complete the 150. The digest matches only if none of the refused states
    // altered the running one.
    ASSERT_EQ(Z_CR_digest_update(sha256, message.data() + 70, 80), 0);
    Bytes out(32);
    std::uint32_t length = 32;
    ASSERT_EQ(Z_CR_digest_final(sha256, out.data(), &length), 0);
    EXPECT_EQ(toHex(out), toHex(referenceDigest(kSha256, message)));
}

// ---- HMAC ------------------------------------------------------------------------------------

class HmacObject : public OnBuiltInList, public ::testing::WithParamInterface<Algorithm> {
protected:
    Bytes macOf(Z_CR* object) {
        std::uint32_t length = 0;
        EXPECT_EQ(Z_CR_mac_final(object, nullptr, &length), 0);
        // No spare byte is needed as in digestOf, because an HMAC is never empty.
        Bytes out(length);
        EXPECT_EQ(Z_CR_mac_final(object, out.data(), &length), 0);
        out.resize(length);
        return out;
    }
};

TEST_P(HmacObject, RandomSplitsEqualOpenSsl) {
    const std::int32_t id = GetParam().id;
    std::uint64_t seed = static_cast<std::uint64_t>(id);
    // HMAC hashes a key longer than the block and pads a shorter one with zeros. 64 and 65
    // straddle that limit for 64-byte blocks, 128 and 129 for 128-byte blocks; a 65-byte key is
    // thus hashed for SHA-256 but only padded for SHA-512.
    for (std::size_t keyLength : {1, 16, 64, 65, 128, 129, 300}) {
        for (std::size_t size : {0, 1, 64, 1000}) {
            ++seed;
            SCOPED_TRACE(std::to_string(keyLength) + "-byte key, " + std::to_string(size) + " bytes");
            const Bytes keyBytes = randomBytes(keyLength, seed), message = randomBytes(size, seed + 1);
            const Bytes expected = referenceHmac(id, keyBytes, message);
            // Made for computing (0x80), so that an init without a key may start it again.
            Z_CR* object = make(Z_CR_KIND_MAC, id, 0x80);
            ASSERT_EQ(Z_CR_mac_init(object, key(keyBytes)), 0);
            inPieces(message, seed, [&](const std::uint8_t* p, std::uint32_t n) {
                EXPECT_EQ(Z_CR_mac_update(object, p, n), 0);
            });
            EXPECT_EQ(toHex(macOf(object)), toHex(expected));
            // An init without a key starts the same key again.
            ASSERT_EQ(Z_CR_mac_init(object, nullptr), 0);
            if (size != 0) {
                ASSERT_EQ(Z_CR_mac_update(object, message.data(), static_cast<std::uint32_t>(size)), 0);
            }
            EXPECT_EQ(toHex(macOf(object)), toHex(expected));
        }
    }
}

TEST_P(HmacObject, VerificationReportsTheResult) {
    const std::int32_t id = GetParam().id;
    const Bytes keyBytes = randomBytes(32, 7), message = randomBytes(100, 8);
    Bytes expected = referenceHmac(id, keyBytes, message);
    Z_CR* object = make(Z_CR_KIND_MAC, id);
    Z_SKEY* k = key(keyBytes);
    std::int32_t length = 0;
    ASSERT_EQ(Z_CR_get_info(object, kOutputLengthId, &length), 0);
    EXPECT_EQ(static_cast<std::size_t>(length), expected.size());
    std::int32_t block = 0;
    ASSERT_EQ(Z_CR_get_info(object, kBlockLengthId, &block), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(block), GetParam().block);

    struct Row {
        const char* name;
        Bytes mac;
        std::int32_t result;
    };
    Bytes wrong = expected, shorter(expected.begin(), expected.end() - 1);
    wrong[wrong.size() / 2] ^= 0x10;
    for (const Row& row : {Row{"the right MAC", expected, 0}, Row{"a MAC with one bit flipped", wrong, kMismatch},
                           Row{"a MAC one byte short", shorter, kMismatch}}) {
        SCOPED_TRACE(row.name);
        // One object and one key serve all three rows, so each init must also clear the outcome of
        // the verification before it.
        ASSERT_EQ(Z_CR_mac_verify_init(object, k), 0);
        ASSERT_EQ(Z_CR_mac_verify_update(object, message.data(), static_cast<std::uint32_t>(message.size())), 0);
        std::int32_t result = -1;
        // The return code is 0 even for a wrong or short MAC; a caller has to read result to learn
        // whether it matched.
        EXPECT_EQ(Z_CR_mac_verify_final(object, row.mac.data(), static_cast<std::uint32_t>(row.mac.size()), &result),
                  0);
        EXPECT_EQ(result, row.result);
    }
}

TEST_P(HmacObject, RestoredAndDuplicatedMidStream) {
    const std::int32_t id = GetParam().id;
    const Bytes keyBytes = randomBytes(20, 9), message = randomBytes(333, 10);
    const Bytes expected = referenceHmac(id, keyBytes, message);
    Z_CR* first = make(Z_CR_KIND_MAC, id);
    ASSERT_EQ(Z_CR_mac_init(first, key(keyBytes)), 0);
    ASSERT_EQ(Z_CR_mac_update(first, message.data(), 100), 0);
    const Bytes state = saveState(first);

    Z_CR* second = make(Z_CR_KIND_MAC, id);
    ASSERT_EQ(Z_CR_mac_init(second, key(randomBytes(20, 11))), 0);  // another key, replaced by the state
    Z_DATA data = dataOf(state);
    ASSERT_EQ(Z_CR_set_info(second, kSavedStateId, &data), 0);
    ASSERT_EQ(Z_CR_mac_update(second, message.data() + 100, 233), 0);
    // The object was started with a different key, so this match shows that the state carries the
    // keyed part of the computation and not just the message position.
    EXPECT_EQ(toHex(macOf(second)), toHex(expected));

    Z_CR* copy = nullptr;
    ASSERT_EQ(zi_obj_query(first, 0, &copy), 0);
    objects.push_back(copy);
    ASSERT_EQ(Z_CR_mac_update(copy, message.data() + 100, 233), 0);
    EXPECT_EQ(toHex(macOf(copy)), toHex(expected));
    // The copy has already been finished, so the original's correct MAC shows that the two share
    // no running state.
    ASSERT_EQ(Z_CR_mac_update(first, message.data() + 100, 233), 0);
    EXPECT_EQ(toHex(macOf(first)), toHex(expected));

    // Refusals, each leaving the object as it was.
    Bytes otherAlgorithm = state;
    otherAlgorithm[3] ^= 1;
    Bytes header(state.begin(), state.begin() + 4), cut(state.begin(), state.end() - 5);
    Z_DATA spoiled = dataOf(otherAlgorithm);
    // The final above ended the computation, so a new one is brought to the same 100 bytes before
    // the refusals are tried.
    ASSERT_EQ(Z_CR_mac_init(first, key(keyBytes)), 0);
    ASSERT_EQ(Z_CR_mac_update(first, message.data(), 100), 0);
    EXPECT_EQ(Z_CR_set_info(first, kSavedStateId, &spoiled), Z_ERR_INVALID_STATE);
    spoiled = dataOf(header);
    // A state cut to four bytes gives a different code from the altered one above, so the two
    // refusals are checked apart.
    EXPECT_EQ(Z_CR_set_info(first, kSavedStateId, &spoiled), Z_ERR_BAD_DATA);
    spoiled = dataOf(cut);
    // As with digests, the exact code for a truncated state is left open.
    EXPECT_NE(Z_CR_set_info(first, kSavedStateId, &spoiled), 0);
    EXPECT_EQ(Z_CR_set_info(first, kSavedStateId, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(Z_CR_mac_update(first, message.data() + 100, 233), 0);
    EXPECT_EQ(toHex(macOf(first)), toHex(expected));
}

INSTANTIATE_TEST_SUITE_P(Hmacs, HmacObject, ::testing::ValuesIn(kHmacs),
                         [](const ::testing::TestParamInfo<Algorithm>& info) { return std::to_string(info.param.id); });

}  // namespace
}  // namespace ops_test
