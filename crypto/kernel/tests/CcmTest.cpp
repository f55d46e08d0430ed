// CCM: the NIST CAVP files (variable additional data, nonce, payload and tag lengths, and the
// decryption-verification cases), Python's AESCCM on random inputs (additional data of 65279
// and 65280 bytes among them, where the length encoding changes), and the record's rules.

#include "AeadSupport.h"
#include "KernelTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "harness/Vectors.h"
#include "kernel/aes/aes.h"
#include "kernel/ccm/ccm.h"
#include "kernel/modes/combined_ids.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace zel::test {
namespace {

// Carries the outcome of one message from ccmRun to the tests, which compare it with the CAVP
// files, with Python or with a tag built by hand. A wrong tag does not show in rc: tag is the
// value the record computed, and the caller does the comparing. When a step before the tag request
// fails, tag stays empty and output holds what the earlier pieces gave.
struct CcmResult {
    ZiStatus rc;  // the first failing status
    Bytes output;
    Bytes tag;
};

// One message: the parameters in one call, then the additional data and the payload in
// pieces, then the tag.
CcmResult ccmRun(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& data, std::uint32_t tagLength,
                 bool encrypt, std::mt19937_64* rng = nullptr) {
    CcmResult r;
    CipherCtx ctx(zi_method_ccm_aes_tiny());
    ZI_CCM_PARAMS p{};
    p.tagLength = static_cast<std::uint8_t>(tagLength);
    p.nonce = nonce.data();
    p.nonceLength = static_cast<std::uint8_t>(nonce.size());
    p.aadLength = aad.size();
    p.payloadLength = data.size();
    p.key = key.data();
    p.keyLength = static_cast<std::uint32_t>(key.size());
    p.direction = encrypt ? 1 : 0;
    // The mask tells which fields of p count. L is not among them, so it follows from the nonce as
    // 15 - nonce length: a 13-byte nonce gives L = 2.
    r.rc = zi_ccm_set_params(ctx.get(), &p,
                             ZI_CCM_PARAM_TAG_LENGTH | ZI_CCM_PARAM_NONCE | ZI_CCM_PARAM_AAD_LENGTH |
                                 ZI_CCM_PARAM_PAYLOAD_LENGTH | ZI_CCM_PARAM_KEY | ZI_CCM_PARAM_DIRECTION);
    if (r.rc != 0) return r;
    // Additional data and payload go through the same update call, and the record tells them apart
    // by the declared lengths. They can therefore be joined here and cut anywhere, even across the
    // border between them.
    Bytes all = aad;
    all.insert(all.end(), data.begin(), data.end());
    std::vector<std::size_t> cuts = rng ? randomCuts(*rng, all.size()) : std::vector<std::size_t>{0, all.size()};
    // An empty message still needs one update of zero bytes before its tag can be read. The cuts
    // {0, 0} give the loop one pass with n = 0, whatever randomCuts returned for size 0.
    if (all.empty()) cuts = {0, 0};
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        std::uint32_t n = static_cast<std::uint32_t>(cuts[i] - cuts[i - 1]);
        Bytes out(n, 0);
        r.rc = zi_cipher_ctx_update(ctx.get(), out.data(), all.data() + cuts[i - 1], n);
        if (r.rc != 0) return r;
        // Additional data produces no output: the payload bytes of a piece come first.
        std::size_t aadInPiece = cuts[i - 1] < aad.size() ? std::min(aad.size(), cuts[i]) - cuts[i - 1] : 0;
        // With 10 bytes of additional data, 20 of payload and cuts 0, 16, 30, the first piece has
        // aadInPiece = 10 and adds 16 - 10 = 6 bytes; the second starts past the additional data
        // and adds all 14, which makes 20.
        r.output.insert(r.output.end(), out.begin(), out.begin() + static_cast<long>(n - aadInPiece));
    }
    r.tag.assign(16, 0);
    // The length goes in as the room in the buffer, 16 being the longest CCM tag, and comes back
    // as the length of the tag written. For an 8-byte tag it goes from 16 to 8, and the resize
    // below drops the unused rest.
    Z_DATA item{16, r.tag.data()};
    r.rc = zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, &item, nullptr);
    r.tag.resize(item.length);
    return r;
}

// The CAVP CCM files keep some values from case to case: the lengths in the header lines and
// the bracketed sections, the key and often the nonce in lines of their own.
struct CcmCursor {
    std::map<std::string, long long> lengths;  // Alen, Plen, Nlen, Tlen
    Bytes key, nonce;

    // Splits a section such as "Alen = 4, Tlen = 8" at the commas. A length the section does not
    // name keeps its earlier value.
    void readSection(const std::string& section) {
        std::istringstream in(section);
        for (std::string part; std::getline(in, part, ',');) take(part);
    }
    // For " Tlen = 8" the name is trimmed to "Tlen", while std::stoll skips the blank before the 8
    // by itself. Text without '=' is ignored, but a value that is not a number makes std::stoll
    // throw.
    void take(const std::string& assignment) {
        auto eq = assignment.find('=');
        if (eq == std::string::npos) return;
        std::string name = assignment.substr(0, eq);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        lengths[name] = std::stoll(assignment.substr(eq + 1));
    }
};

TEST(CcmCavp, EveryFileMatches) {
    int encrypted = 0, verified = 0, refused = 0;
    for (const char* kind : {"VADT", "VNT", "VPT", "VTT", "DVPT"}) {
        for (const char* bits : {"128", "192", "256"}) {
            std::string path = std::string("ciphers/AES/CCM/") + kind + bits + ".rsp";
            CcmCursor cursor;
            std::string lastSection;
            for (const VectorRecord& v : loadVectors(path)) {
                // The section is read when it changes, not for each record, because a second
                // reading would overwrite a length that a field line had set since.
                if (v.section != lastSection) {
                    cursor.readSection(v.section);
                    lastSection = v.section;
                }
                for (const auto& [k, value] : v.fields) {
                    if (k == "Alen" || k == "Plen" || k == "Nlen" || k == "Tlen") cursor.lengths[k] = std::stoll(value);
                    if (k == "Key") cursor.key = fromHex(value);
                    if (k == "Nonce") cursor.nonce = fromHex(value);
                }
                // A record without Count only brings values for later cases, such as a key. This
                // test must come after the loop above, or those values would be lost.
                if (!v.has("Count")) continue;
                SCOPED_TRACE(path + " line " + std::to_string(v.line));
                auto alen = static_cast<std::size_t>(cursor.lengths.at("Alen"));
                auto plen = static_cast<std::size_t>(cursor.lengths.at("Plen"));
                auto tlen = static_cast<std::uint32_t>(cursor.lengths.at("Tlen"));
                Bytes aad = v.bytes("Adata");
                // The files write an empty value as 00, which parses to one byte. Cutting to the
                // declared length turns it back into an empty string; the payload needs the same
                // below.
                aad.resize(alen);
                Bytes ct = v.bytes("CT");
                // CT is the ciphertext followed by the tag: Plen 24 and Tlen 16 make 40 bytes,
                // split after byte 24. The check also keeps the iterator arithmetic below inside
                // the vector.
                ASSERT_EQ(ct.size(), plen + tlen);
                Bytes cipher(ct.begin(), ct.begin() + static_cast<long>(plen));
                Bytes tag(ct.begin() + static_cast<long>(plen), ct.end());
                if (v.has("Result")) {
                    // The status is ZI_ST_OK for the failing cases too, since the expected tag is
                    // never handed to the record. Whether a message is authentic shows only in the
                    // tag comparison below.
                    CcmResult r = ccmRun(cursor.key, cursor.nonce, aad, cipher, tlen, false);
                    ASSERT_EQ(r.rc, ZI_ST_OK);
                    // Only the start of the text is compared, as the result carries a code or
                    // reason after the word.
                    if (v.text("Result").rfind("Pass", 0) == 0) {
                        Bytes payload = v.bytes("Payload");
                        payload.resize(plen);
                        ASSERT_EQ(r.output, payload);
                        ASSERT_EQ(r.tag, tag);
                        ++verified;
                    } else {
                        ASSERT_NE(r.tag, tag);
                        ++refused;
                    }
                    continue;
                }
                Bytes payload = v.bytes("Payload");
                payload.resize(plen);
                // Seeding with the line number gives a case the same cuts in each run, so a
                // failure can be repeated.
                std::mt19937_64 rng(static_cast<unsigned>(v.line));
                CcmResult r = ccmRun(cursor.key, cursor.nonce, aad, payload, tlen, true, &rng);
                ASSERT_EQ(r.rc, ZI_ST_OK);
                ASSERT_EQ(toHex(r.output) + toHex(r.tag), toHex(ct));
                ++encrypted;
            }
        }
    }
    // The lower bounds catch files that load with few or no records; the loops would then pass
    // without having tested anything.
    EXPECT_GT(encrypted, 1000);
    EXPECT_GT(verified, 200);
    EXPECT_GT(refused, 400);
}

TEST(CcmAgainstPython, RandomMessagesIncludingTheLengthEncodingBoundary) {
    std::mt19937_64 rng(0xcc3);
    struct Case {
        Bytes key, nonce, aad, plain;
        std::uint32_t tagLength;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    // 65279 is 0xFEFF, the last length CCM encodes in two bytes; from 65280 = 2^16 - 2^8 on, the
    // marker FF FE and four bytes are used. Length 0 has no length field at all. The first six
    // cases take these values in order.
    const std::size_t boundaryLengths[] = {65279, 65280, 65281, 0, 1, 65278};
    for (int i = 0; i < 60; ++i) {
        Case c;
        c.key = randomBytes(16 + 8 * (i % 3), rng());
        c.nonce = randomBytes(7 + rng() % 7, rng());
        // Gives the even lengths 4 to 16: the remainder runs from 0 to 6, and 4 + 2 * 6 = 16.
        c.tagLength = static_cast<std::uint32_t>(4 + 2 * (rng() % 7));
        std::size_t aadLength = i < 6 ? boundaryLengths[i] : rng() % 200;
        c.aad = randomBytes(aadLength, rng());
        // The payload must fit the length field: 15 - nonce length bytes, at least 2.
        c.plain = randomBytes(rng() % 500, rng());
        // An empty value is written as "-" because Python's split() would drop an empty field, and
        // the line would no longer unpack into five values.
        input << toHex(c.key) << ' ' << toHex(c.nonce) << ' ' << (c.aad.empty() ? "-" : toHex(c.aad)) << ' '
              << (c.plain.empty() ? "-" : toHex(c.plain)) << ' ' << c.tagLength << '\n';
        cases.push_back(c);
    }
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESCCM
for line in sys.stdin:
    k, n, a, p, t = line.split()
    k, n, a, p = [bytes.fromhex(x) if x != '-' else b'' for x in (k, n, a, p)]
    print(AESCCM(k, tag_length=int(t)).encrypt(n, p, a).hex())
)";
    std::vector<std::string> expected = pythonLines(script, input.str());
    // A script that stops early gives fewer lines. The check has to come before the loop, which
    // indexes expected by case number.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " aad " + std::to_string(c.aad.size()));
        CcmResult enc = ccmRun(c.key, c.nonce, c.aad, c.plain, c.tagLength, true, &rng);
        ASSERT_EQ(enc.rc, ZI_ST_OK);
        ASSERT_EQ(toHex(enc.output) + toHex(enc.tag), expected[i]);
        // Decryption draws new cuts from the same generator, so the two directions usually see
        // different pieces. The tag must still agree, as CCM computes it over the plaintext in
        // both directions.
        CcmResult dec = ccmRun(c.key, c.nonce, c.aad, enc.output, c.tagLength, false, &rng);
        ASSERT_EQ(dec.rc, ZI_ST_OK);
        ASSERT_EQ(dec.output, c.plain);
        ASSERT_EQ(dec.tag, enc.tag);
    }
}

// The record's checks of its parameters.
class CcmParameters : public ::testing::Test {
protected:
    CipherCtx ctx{zi_method_ccm_aes_tiny()};
    // Sets one parameter through the control call, whose id is the base combined with the
    // parameter's bit. Numbers and lengths travel in value, bytes and inner records in pointer.
    ZiStatus set(std::uint32_t bit, std::int32_t value, void* pointer = nullptr) {
        return ctrl(ctx.get(), ZI_CCM_CTRL_BASE | static_cast<std::int32_t>(bit), value, pointer);
    }
};

TEST_F(CcmParameters, TagLengthsAreEvenFromFourToSixteen) {
    for (std::int32_t m : {4, 6, 8, 10, 12, 14, 16}) EXPECT_EQ(set(ZI_CCM_PARAM_TAG_LENGTH, m), ZI_ST_OK) << m;
    // 0 and 2 are even but too short, 18 is too long, and 5, 7 and 15 are odd.
    for (std::int32_t m : {0, 2, 5, 7, 15, 18}) EXPECT_EQ(set(ZI_CCM_PARAM_TAG_LENGTH, m), ZI_ST_BAD_PARAMETER) << m;
}

TEST_F(CcmParameters, NonceAndLengthFieldAgree) {
    Bytes nonce(12, 1);
    EXPECT_EQ(set(ZI_CCM_PARAM_NONCE, 12, nonce.data()), ZI_ST_OK);
    std::int32_t value = 0;
    // L may be 2 to 8, and with it the nonce 13 to 7 bytes, since the two add up to 15. The
    // refused nonce lengths 6 and 14 would need L = 9 and L = 1.
    EXPECT_EQ(set(ZI_CCM_PARAM_L, 1), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(set(ZI_CCM_PARAM_L, 9), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(set(ZI_CCM_PARAM_NONCE, 6, nonce.data()), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(set(ZI_CCM_PARAM_NONCE, 14, nonce.data()), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(set(ZI_CCM_PARAM_NONCE, 12, nullptr), ZI_ST_BAD_PARAMETER);
    (void)value;
    // Given together, a 12-byte nonce needs L = 3.
    ZI_CCM_PARAMS p{};
    p.l = 2;
    p.nonce = nonce.data();
    p.nonceLength = 12;
    EXPECT_EQ(zi_ccm_set_params(ctx.get(), &p, ZI_CCM_PARAM_L | ZI_CCM_PARAM_NONCE), ZI_ST_BAD_PARAMETER);
    p.l = 3;
    EXPECT_EQ(zi_ccm_set_params(ctx.get(), &p, ZI_CCM_PARAM_L | ZI_CCM_PARAM_NONCE), ZI_ST_OK);
}

TEST_F(CcmParameters, InnerRecordsOfTheWrongModeAndUnknownIdsAreRefused) {
    void* ecb = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_ecb_c_tiny());
    void* ctr = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_ctr_c_tiny());
    EXPECT_EQ(set(ZI_CCM_PARAM_CTR, 0, ecb), ZI_ST_WRONG_MODE);
    EXPECT_EQ(set(ZI_CCM_PARAM_CBC, 0, ctr), ZI_ST_WRONG_MODE);
    // This id names no slot and takes the address of the record pointer, not the pointer itself as
    // the two calls above do. An ECB record fits neither inner role.
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &ecb), ZI_ST_WRONG_MODE);
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &ctr), ZI_ST_OK);
    EXPECT_EQ(ctrl(ctx.get(), ZI_CCM_CTRL_BASE | 0x200, 0, nullptr), ZI_ST_UNKNOWN_ID);
    // 0x3 has two bits set: a control id stands for one parameter, and a combination is not read
    // as two.
    EXPECT_EQ(ctrl(ctx.get(), ZI_CCM_CTRL_BASE | 0x3, 0, nullptr), ZI_ST_UNKNOWN_ID);
    EXPECT_EQ(set(ZI_CCM_PARAM_KEY, 16, nullptr), ZI_ST_KEY_MISSING);
    // A record without the CCM flag takes no CCM parameters.
    CipherCtx gcmLike(zi_method_aes_ctr_c_tiny());
    ZI_CCM_PARAMS p{};
    EXPECT_EQ(zi_ccm_set_params(gcmLike.get(), &p, ZI_CCM_PARAM_TAG_LENGTH), ZI_ST_WRONG_MODE);
}

TEST(CcmMessages, PayloadLongerThanDeclaredOrTagTooEarlyAreRefused) {
    Bytes key = randomBytes(16, 1), nonce = randomBytes(13, 2);
    CipherCtx ctx(zi_method_ccm_aes_tiny());
    ZI_CCM_PARAMS p{};
    p.tagLength = 8;
    p.nonce = nonce.data();
    p.nonceLength = 13;
    p.aadLength = 3;
    p.payloadLength = 10;
    p.key = key.data();
    p.keyLength = 16;
    p.direction = 1;
    ASSERT_EQ(zi_ccm_set_params(ctx.get(), &p, ZI_CCM_PARAM_ALL & ~(ZI_CCM_PARAM_CTR | ZI_CCM_PARAM_CBC | ZI_CCM_PARAM_L)), ZI_ST_OK);
    std::uint8_t buffer[32] = {};
    // The declared total is 3 + 10 = 13 bytes, so 14 are refused. The refusal must consume
    // nothing, or the accepted 8 and 5 bytes below would not complete the message.
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), buffer, buffer, 14), ZI_ST_BUFFER_TOO_SMALL);
    ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), buffer, buffer, 8), ZI_ST_OK);
    std::uint8_t tag[16];
    // The 8 bytes were 3 of additional data and 5 of payload, so 5 payload bytes are outstanding.
    // That is also why the next update of 6 is refused and one of 5 accepted.
    EXPECT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, 16, tag), ZI_ST_TAG_TOO_EARLY);
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), buffer, buffer, 6), ZI_ST_BUFFER_TOO_SMALL);
    ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), buffer, buffer, 5), ZI_ST_OK);
    // Room for 7 bytes cannot hold the 8-byte tag. The failed request does not use the tag up, as
    // the next call still gets it.
    EXPECT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, 7, tag), ZI_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, 8, tag), ZI_ST_OK);
}

// A payload that does not fit in L bytes: 2^16 bytes with L = 2.
TEST(CcmMessages, PayloadLengthMustFitTheLengthField) {
    Bytes key = randomBytes(16, 1), nonce = randomBytes(13, 2);
    CipherCtx ctx(zi_method_ccm_aes_tiny());
    ZI_CCM_PARAMS p{};
    p.tagLength = 8;
    p.nonce = nonce.data();
    p.nonceLength = 13;
    p.payloadLength = 65536;
    p.key = key.data();
    p.keyLength = 16;
    p.direction = 1;
    // The lengths are accepted here although 65536 is one more than two bytes can hold. The
    // mismatch comes out at the first update, even though that brings only 16 bytes.
    ASSERT_EQ(zi_ccm_set_params(ctx.get(), &p, ZI_CCM_PARAM_ALL & ~(ZI_CCM_PARAM_CTR | ZI_CCM_PARAM_CBC | ZI_CCM_PARAM_L)), ZI_ST_OK);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), buffer, buffer, 16), ZI_ST_BAD_PARAMETER);
}

// No additional data and no payload: the first (empty) update completes the message, and the
// tag is S0 xor the CBC-MAC of B0 alone.
TEST(CcmMessages, EmptyMessageTag) {
    Bytes key = randomBytes(16, 3), nonce = randomBytes(13, 4);
    CcmResult r = ccmRun(key, nonce, {}, {}, 16, true);
    ASSERT_EQ(r.rc, ZI_ST_OK);
    // The flags byte of B0 is 57: (16 - 2) / 2 = 7 for the tag length, shifted by three bits, plus
    // L - 1 = 1. The bit for additional data stays clear. With 13 nonce bytes and a two-byte
    // length of 0 the block has 16 bytes.
    Bytes b0{static_cast<std::uint8_t>(8 * 7 + 1)};
    b0.insert(b0.end(), nonce.begin(), nonce.end());
    b0.insert(b0.end(), {0, 0});
    Bytes a0{1};
    a0.insert(a0.end(), nonce.begin(), nonce.end());
    a0.insert(a0.end(), {0, 0});
    // The CBC-MAC of a single block starts from zero, so it is one plain block encryption. S0 is
    // the encryption of the counter block with counter 0.
    Bytes mac = opensslEcbEncrypt(key, b0), s0 = opensslEcbEncrypt(key, a0);
    Bytes expected(16);
    for (int i = 0; i < 16; ++i) expected[i] = mac[i] ^ s0[i];
    EXPECT_EQ(r.tag, expected);
}

TEST(CcmMessages, NameAndTagLength) {
    CipherCtx ctx(zi_method_ccm_aes_tiny());
    void* name = nullptr;
    std::int32_t value = 0;
    ASSERT_EQ(zi_cipher_method_info(nullptr, ctx.get(), ZI_CIPHER_INFO_NAME, &value, &name, nullptr), ZI_ST_OK);
    EXPECT_STREQ(static_cast<const char*>(name), "ccm");
    ZI_CCM_PARAMS p{};
    p.tagLength = 12;
    ASSERT_EQ(zi_ccm_set_params(ctx.get(), &p, ZI_CCM_PARAM_TAG_LENGTH), ZI_ST_OK);
    ASSERT_EQ(zi_cipher_method_info(nullptr, ctx.get(), ZI_CIPHER_INFO_NAME, &value, &name, nullptr), ZI_ST_OK);
    // Once a parameter has been set, the name lists the two inner records instead of the bare
    // "ccm".
    EXPECT_STREQ(static_cast<const char*>(name), "ccm(aes-ctr C tiny,aes-cbc C tiny)");
    const Z_CIPHER_METHOD* m = zi_method_ccm_aes_tiny();
    ASSERT_EQ(m->control(m, ctx.get(), ctx.get()->feedback, ZI_CIPHER_CTRL_TAG_LENGTH, &value, nullptr), ZI_ST_OK);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(zi_method_ccm_aes_tiny()->ivLength, 14);
    EXPECT_FALSE(zi_method_ccm_aes_tiny()->flags & ZI_CIPHER_EXPORTABLE);
}

}  // namespace
}  // namespace zel::test
