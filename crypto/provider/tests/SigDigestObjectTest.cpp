// The digest-with-signature object over the provider's digests and a recording signature
// implementation added in the test (the signature schemes come with the big-number
// subsystem): what reaches the signature object in digest and in message mode, the option
// bits, and the settings that fall through to the digest.

#include "provider/tests/OpsFixture.h"
#include "provider/tests/OpsOracle.h"

#include "dispatch/providers.h"
#include "z_lib_ctx.h"
#include "z_cr.h"
#include "harness/Bytes.h"
#include "keys/key_internal.h"
#include "provider/item_data.h"
#include "provider/ops/op_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

// Puts a fake signature scheme and two digest-with-signature items ahead of the default list and
// checks what the combined object hands down. The fake scheme returns its input as the signature
// and notes in gRecord what it received, so a test can compare a signature with a reference digest
// or with the message itself. Data fed to the combined object ends in sigSign or sigVerify, while
// settings end in sigSetInfo or the digest. gRecord is shared by the tests, and the fixture clears
// it in SetUp.
constexpr std::int32_t kRecordingScheme = 9006;
constexpr std::int32_t kSha256WithScheme = 9130;  // gives the digest object (option bit 0)
constexpr std::int32_t kSha1WithRawScheme = 9179; // asks for raw signatures (option bit 1)
// sigVerify reports this through its result argument while returning 0, since a wrong signature is
// a verdict and not a failed call.
constexpr std::int32_t kMismatch = 10001;
// Setting this to 1 makes the combined object pass on the message itself instead of its digest.
constexpr std::int32_t kMessageModeId = 50003;

// What the recording signature object was given.
struct Record {
    // Overwritten by each sigSign or sigVerify call, so it shows the latest input and not a sum of
    // them.
    Bytes signedInput;
    // Borrowed from setting 30021 and not freed here; null means that no digest object was handed
    // over.
    Z_CR* digestObject = nullptr;
    std::int32_t raw = 0;
    int inits = 0;
};
// Global because the callbacks below are plain functions with no link to the test that is running.
Record gRecord;

struct Sig {
    bool signing;
};

[[nodiscard]] int sigAttach(Z_CR* object, const Z_RES_ITEM*) {
    // The state belongs to the object from here until sigDetach deletes it; sigInit relies on it
    // being there.
    object->implState = new Sig{};
    return 0;
}
[[nodiscard]] int sigDetach(Z_CR* object) {
    delete static_cast<Sig*>(object->implState);
    object->implState = nullptr;
    return 0;
}
// Knows a single id. Refusing the others with Z_ERR_NOT_SUPPORTED is what lets the combined object
// turn to its digest for an answer.
[[nodiscard]] int sigGetInfo(Z_CR*, std::int32_t id, void* out) {
    if (id == 30002) {
        *static_cast<std::int32_t*>(out) = 99;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}
[[nodiscard]] int sigSetInfo(Z_CR*, std::int32_t id, void* value) {
    // For 30021 the value is the digest object's own pointer, whereas 50001 passes the address of
    // a number that has to be read.
    if (id == 30021) gRecord.digestObject = static_cast<Z_CR*>(value);
    else if (id == 50001) gRecord.raw = *static_cast<std::int32_t*>(value);
    else return Z_ERR_NOT_SUPPORTED;
    return 0;
}
[[nodiscard]] int sigInit(Z_CR* object, Z_PKEY*, std::int32_t direction) {
    static_cast<Sig*>(object->implState)->signing = direction != 0;
    ++gRecord.inits;
    return 0;
}
// The "signature" is the input itself, so that the tests see exactly what was signed.
[[nodiscard]] int sigSign(Z_CR*, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                          std::uint32_t* outLength) {
    // Recorded before the look at out, so a call with a null output leaves its trace too; such a
    // call gets the length without a copy.
    gRecord.signedInput.assign(data, data + length);
    if (out != nullptr) std::memcpy(out, data, length);
    *outLength = length;
    return 0;
}
// Answers a fixed 64, which differs from the 32 bytes of a SHA-256 digest. A test that sees 64
// therefore knows that its length query came here.
[[nodiscard]] int sigSignFinal(Z_CR*, std::uint8_t*, std::uint32_t* outLength) {
    *outLength = 64;
    return 0;
}
[[nodiscard]] int sigVerify(Z_CR*, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                            std::uint32_t signatureLength, std::int32_t* result) {
    gRecord.signedInput.assign(data, data + length);
    *result = length == signatureLength && std::memcmp(data, signature, length) == 0 ? 0 : kMismatch;
    return 0;
}

// The initialisers go by position, so they must follow the order of the struct's slots; the null
// ones are operations that the fake scheme does not supply.
const ZI_CR_SIGNATURE_IMPL kRecordingImpl = {
    {{1, Z_CR_KIND_SIGNATURE}, sigAttach, sigDetach, nullptr, sigGetInfo, sigSetInfo},
    sigInit, sigSign, nullptr, sigSignFinal, sigVerify, nullptr, nullptr,
};
const ZI_PROV_ITEM_DATA kRecordingData = {&kRecordingImpl.base, nullptr};
const Z_RES_ITEM kRecordingItem = {601, kRecordingScheme, 0x6, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr,
                                   &kRecordingData};

// Ties a digest and a signature scheme to one combined id: 9130 stands for kSha256 followed by
// scheme 9006, the recording item above.
const ZI_PROV_SIG_DIGEST_DATA kSha256Pair = {kSha256, kRecordingScheme, ZI_PROV_SIG_GIVES_DIGEST, kSha256WithScheme};
const ZI_PROV_SIG_DIGEST_DATA kSha1RawPair = {kSha1, kRecordingScheme, ZI_PROV_SIG_RAW, kSha1WithRawScheme};
const ZI_PROV_ITEM_DATA kSha256PairData = {&zi_sig_digest_op_impl.base, &kSha256Pair};
const ZI_PROV_ITEM_DATA kSha1RawPairData = {&zi_sig_digest_op_impl.base, &kSha1RawPair};
const Z_RES_ITEM kSha256PairItem = {601, kSha256WithScheme, 0x6, &ZI_PROVIDER_SOFTWARE, zi_prov_get_sig_digest,
                                    nullptr, &kSha256PairData};
const Z_RES_ITEM kSha1RawPairItem = {601, kSha1WithRawScheme, 0x6, &ZI_PROVIDER_SOFTWARE, zi_prov_get_sig_digest,
                                     nullptr, &kSha1RawPairData};

// A key object that answers nothing: the recording scheme does not read keys.
[[nodiscard]] int noInfo(Z_PKEY*, std::int32_t, void*) { return Z_ERR_NOT_FOUND; }
constexpr Z_PKEY_METHOD kBareKeyMethod = {ZI_METHOD_HEADER_V1, nullptr, nullptr, noInfo, nullptr, nullptr, nullptr};
Z_PKEY gBareKey = {&kBareKeyMethod};

class SigDigest : public OnBuiltInList {
protected:
    Z_RES_LIST list() override {
        // Static, because the returned pointer must outlive the call. The test's items come first,
        // then the defaults, then the null that ends the list.
        static const std::vector<const Z_RES_ITEM*> items = [] {
            std::vector<const Z_RES_ITEM*> all{&kRecordingItem, &kSha256PairItem, &kSha1RawPairItem};
            for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) all.push_back(*l);
            all.push_back(nullptr);
            return all;
        }();
        return items.data();
    }
    void SetUp() override {
        OnBuiltInList::SetUp();
        // Clears what an earlier test left behind, such as a digest object pointer that would make
        // a null check fail.
        gRecord = Record{};
    }
    // The key is a static object, so tests must not free it.
    Z_PKEY* anyKey() { return &gBareKey; }
};

TEST_F(SigDigest, SignsTheDigestOfWhatWasFed) {
    const Bytes message = randomBytes(1000, 1);
    Z_CR* object = make(Z_CR_KIND_SIGNATURE, kSha256WithScheme);
    ASSERT_EQ(Z_CR_sign_init(object, anyKey()), 0);
    EXPECT_NE(gRecord.digestObject, nullptr) << "option bit 0 hands over the digest object";
    // Feeds 1000 bytes as twelve pieces of 77 and a last one of 76, so the pieces do not line up
    // with the digest's 64-byte blocks.
    for (std::size_t at = 0; at < message.size(); at += 77) {
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(77, message.size() - at));
        ASSERT_EQ(Z_CR_sign_update(object, message.data() + at, n), 0);
    }
    std::uint32_t length = 0;
    // A null output asks for the length and must not finish the digest, as the next call still has
    // to sign it.
    ASSERT_EQ(Z_CR_sign_final(object, nullptr, &length), 0);
    EXPECT_EQ(length, 64u) << "the signature object answers the length query";
    Bytes signature(length);
    ASSERT_EQ(Z_CR_sign_final(object, signature.data(), &length), 0);
    // The buffer was sized by the answer of 64, but the echoed digest is 32 bytes, so it is cut
    // before the comparison.
    signature.resize(length);
    EXPECT_EQ(toHex(signature), toHex(referenceDigest(kSha256, message)));

    ASSERT_EQ(Z_CR_verify_init(object, anyKey()), 0);
    std::int32_t result = -1;
    ASSERT_EQ(Z_CR_verify(object, message.data(), static_cast<std::uint32_t>(message.size()), signature.data(),
                          length, &result),
              0);
    EXPECT_EQ(result, 0);
    const Bytes other = randomBytes(10, 2);
    // No new init comes before this second verify, so the first must have left the object ready
    // for a fresh message. The digests differ, hence a mismatch with return code 0.
    ASSERT_EQ(Z_CR_verify(object, other.data(), 10, signature.data(), length, &result), 0);
    EXPECT_EQ(result, kMismatch);
}

// A one-shot sign asked only for the length leaves the digest alone: the real call that
// follows signs the digest of the message once, not of the message fed twice.
TEST_F(SigDigest, LengthQueryOfOneShotSignFeedsNothing) {
    const Bytes message = randomBytes(300, 3);
    Z_CR* object = make(Z_CR_KIND_SIGNATURE, kSha256WithScheme);
    ASSERT_EQ(Z_CR_sign_init(object, anyKey()), 0);
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CR_sign(object, message.data(), static_cast<std::uint32_t>(message.size()), nullptr, &length), 0);
    EXPECT_EQ(length, 64u);
    Bytes signature(length);
    // Had the query fed the message as well, this digest would cover 600 bytes instead of 300.
    ASSERT_EQ(Z_CR_sign(object, message.data(), static_cast<std::uint32_t>(message.size()), signature.data(), &length),
              0);
    signature.resize(length);
    EXPECT_EQ(toHex(signature), toHex(referenceDigest(kSha256, message)));
}

// In message mode the last update is the message: signing twice, the second message
// shorter, signs exactly the second one.
TEST_F(SigDigest, MessageModeSignsTheLastMessage) {
    Z_CR* object = make(Z_CR_KIND_SIGNATURE, kSha256WithScheme);
    std::int32_t on = 1;
    ASSERT_EQ(Z_CR_set_info(object, kMessageModeId, &on), 0);
    ASSERT_EQ(Z_CR_sign_init(object, anyKey()), 0);
    const Bytes first = randomBytes(50, 3), second = randomBytes(20, 4);
    Bytes out(64);
    std::uint32_t length = 64;
    ASSERT_EQ(Z_CR_sign(object, first.data(), 50, out.data(), &length), 0);
    EXPECT_EQ(gRecord.signedInput, first);
    // The call before left 50 here, so the room available has to be stated again.
    length = 64;
    ASSERT_EQ(Z_CR_sign(object, second.data(), 20, out.data(), &length), 0);
    // Leftovers of the first message would show up as bytes after the twentieth.
    EXPECT_EQ(gRecord.signedInput, second);
    EXPECT_EQ(length, 20u);
}

TEST_F(SigDigest, MessageModeWithoutAMessageIsRefused) {
    Z_CR* object = make(Z_CR_KIND_SIGNATURE, kSha256WithScheme);
    std::int32_t on = 1;
    ASSERT_EQ(Z_CR_set_info(object, kMessageModeId, &on), 0);
    ASSERT_EQ(Z_CR_sign_init(object, anyKey()), 0);
    Bytes out(64);
    std::uint32_t length = 64;
    // Nothing was fed after init, so there is no message to pass on, and the call must fail rather
    // than sign an empty one.
    EXPECT_EQ(Z_CR_sign_final(object, out.data(), &length), Z_ERR_INVALID_STATE);
}

// Option bit 1 asks the signature object for raw signatures; settings the signature does
// not know reach the digest.
TEST_F(SigDigest, OptionsAndSettingsFallThrough) {
    Z_CR* object = make(Z_CR_KIND_SIGNATURE, kSha1WithRawScheme);
    ASSERT_EQ(Z_CR_sign_init(object, anyKey()), 0);
    EXPECT_EQ(gRecord.raw, 1);
    EXPECT_EQ(gRecord.digestObject, nullptr) << "no option bit 0";
    std::int32_t value = 0;
    ASSERT_EQ(Z_CR_get_info(object, 30002, &value), 0);
    EXPECT_EQ(value, 99) << "the signature object answers first";
    // sigGetInfo refuses 44002, so the question moves on to the digest, which answers 20, the
    // length of SHA-1 in bytes.
    ASSERT_EQ(Z_CR_get_info(object, 44002, &value), 0);
    EXPECT_EQ(value, 20) << "the digest answers what the signature does not";
    const Bytes message = randomBytes(64, 5);
    Bytes out(64);
    std::uint32_t length = 64;
    ASSERT_EQ(Z_CR_sign(object, message.data(), 64, out.data(), &length), 0);
    out.resize(length);
    // The raw option does not change what is handed down: the fake scheme still receives the plain
    // digest.
    EXPECT_EQ(toHex(out), toHex(referenceDigest(kSha1, message)));
}

}  // namespace
}  // namespace ops_test
