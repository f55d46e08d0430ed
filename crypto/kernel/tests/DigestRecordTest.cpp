// The record fields of every digest and the state descriptors against the state layouts.

#include "DigestRecords.h"

#include "kernel/md/md_cores.h"
#include "kernel/sha/block_framing.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/sha/sha_methods.h"
#include "kernel/state_fields.h"
#include "harness/OpensslOwner.h"

#include <gtest/gtest.h>
#include <nettle/md2.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace zel::test {
namespace {

class DigestRecord : public ::testing::TestWithParam<DigestRecordCase> {};

TEST(DigestRecords, NamesAreTheSystemsTexts) {
    // A set ignores order, so allDigestRecords may list its records in any sequence, but a record
    // added there needs its name added here as well.
    std::set<std::string> names;
    for (const auto& r : allDigestRecords()) names.insert(r.method()->name);
    std::set<std::string> expected{"md2 C small",       "md4 C small",    "md5 C small",       "md5 k8 64",
                                   "sha1 C small32",    "sha1 786p 64",   "sha1 k8 64",        "sha224 C small",
                                   "sha224 k8 64 fast", "sha256 C small", "sha256 k8 64 fast", "sha384 C small",
                                   "sha512 C small"};
    // The same availability checks decide what allDigestRecords appends, so both sets grow
    // together: 13 names without the SHA instructions, 16 with both kinds.
    if (zi_sha1_shani_available()) expected.insert("sha1 shani 64");
    if (zi_sha256_shani_available()) expected.insert({"sha224 shani 64", "sha256 shani 64"});
    EXPECT_EQ(names, expected);
}

// Lengths and object identifiers as OpenSSL knows them (nettle for MD2's lengths).
TEST_P(DigestRecord, FieldsMatchTheAlgorithm) {
    const auto& record = GetParam();
    const Z_DIGEST_METHOD* m = record.method();
    if (record.oracleName == "MD2") {
        EXPECT_EQ(m->digestLength, MD2_DIGEST_SIZE);
        EXPECT_EQ(m->blockLength, MD2_BLOCK_SIZE);
    } else {
        // Only the loading matters and the digest is dropped. It has to come before the fetch,
        // since MD4 is found only once the legacy provider is loaded.
        oracleDigest(record, Bytes());  // loads OpenSSL's providers
        OpensslOwner<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, record.oracleName.c_str(), nullptr));
        ASSERT_TRUE(md);
        EXPECT_EQ(m->digestLength, EVP_MD_get_size(md.get()));
        EXPECT_EQ(m->blockLength, EVP_MD_get_block_size(md.get()));
    }
    // Starting from a null pointer makes i2d_ASN1_OBJECT allocate the buffer, which OPENSSL_free
    // must release. The result is the whole DER element, so the record's oid has to include tag
    // and length: SHA-1's 1.3.14.3.2.26 is the 7 bytes 06 05 2b 0e 03 02 1a.
    unsigned char* der = nullptr;
    const int derLength = i2d_ASN1_OBJECT(OBJ_nid2obj(record.nid), &der);
    ASSERT_GT(derLength, 0);
    EXPECT_EQ(toHex(m->oid, m->oidLength), toHex(der, static_cast<std::size_t>(derLength)));
    OPENSSL_free(der);

    // isSha() looks only at whether cavpStem is filled, so a SHA record listed without a stem
    // would be expected in family 1.
    EXPECT_EQ(m->family, record.isSha() ? 2u : 1u);
    EXPECT_EQ(m->flags, 0x3u);
    EXPECT_EQ(m->keyLengthHint, 0);
    EXPECT_EQ(m->control, nullptr);
    // Fatal checks, because the lines below read through both pointers.
    ASSERT_NE(m->framing, nullptr);
    ASSERT_NE(m->core, nullptr);
    EXPECT_EQ(m->framing->cleanup, nullptr);
    EXPECT_EQ(m->core->cleanup, nullptr);
    EXPECT_EQ(m->core->digest, nullptr);
}

// State sizes: the framing holds a block, its count and the length words; the cores hold
// their chaining values (and the SHA-512 and MD5 cores a constant-table pointer).
TEST_P(DigestRecord, StateSizes) {
    const auto& record = GetParam();
    // Each pair is framing size, then core size. SHA-256's core is 8 words of 4 bytes, 32, and
    // SHA-224 shares it because only its output is shorter. SHA-512 has 8 words of 8 bytes plus a
    // pointer, 64 + 8 = 72, and MD5 16 + 8 = 24, so the figures assume 8-byte pointers.
    const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {"SHA1", {76, 20}},   {"SHA224", {76, 32}}, {"SHA256", {76, 32}}, {"SHA384", {140, 72}},
        {"SHA512", {140, 72}}, {"MD2", {20, 128}},  {"MD4", {76, 16}},    {"MD5", {76, 24}}};
    // at() throws for a name without an entry, so a new algorithm fails here until its sizes are
    // added.
    const auto [framing, core] = sizes.at(record.oracleName);
    EXPECT_EQ(record.method()->framing->stateSize, framing);
    EXPECT_EQ(record.method()->core->stateSize, core);
}

struct Field {
    std::uint32_t kind, storedWidth, memoryWidth, offset, count;
    bool relative;
};

// Unpacks one 32-bit word per field until a word whose low four bits are zero. Bits 4-6 and 7-9
// hold the widths less one, bits 11-22 the byte offset and bits 23-31 the count. For example,
// 0x028001B0 plus a kind in the low bits is five 4-byte numbers at offset 0, stored in 4 bytes
// each. The pointer must not be null.
std::vector<Field> decode(const std::uint32_t* descriptor) {
    std::vector<Field> fields;
    for (; (*descriptor & 15) != 0; ++descriptor) {
        const std::uint32_t w = *descriptor;
        fields.push_back({w & 15, ((w >> 4) & 7) + 1, ((w >> 7) & 7) + 1, (w >> 11) & 0xFFF, w >> 23,
                          (w & ZI_FIELD_RELATIVE) != 0});
    }
    return fields;
}

// A byte range [first, first + size) of a state.
using Range = std::pair<std::size_t, std::size_t>;

// Takes offset and size from the struct itself, so the expected ranges follow a change of layout
// while the descriptors have to be changed by hand.
#define MEMBER(type, member) Range{offsetof(type, member), sizeof(type::member)}

// The bytes that carry a running message, per state: everything but the table pointers
// and MD2's reserved bytes.
std::vector<Range> messageBytes(const std::string& algorithm, bool framing) {
    // Names are matched in turn and the last return of each half takes whatever is left: the
    // 64-byte framing here, MD5's core below. An algorithm with another state needs its own branch
    // before them.
    if (framing) {
        if (algorithm == "MD2") return {MEMBER(ZI_MD2_FRAMING_STATE, buffer), MEMBER(ZI_MD2_FRAMING_STATE, position)};
        if (algorithm == "SHA384" || algorithm == "SHA512") {
            return {MEMBER(ZI_BLOCK128_STATE, buffer), MEMBER(ZI_BLOCK128_STATE, position),
                    MEMBER(ZI_BLOCK128_STATE, bitsLow), MEMBER(ZI_BLOCK128_STATE, bitsHigh)};
        }
        return {MEMBER(ZI_BLOCK64_STATE, buffer), MEMBER(ZI_BLOCK64_STATE, position),
                MEMBER(ZI_BLOCK64_STATE, countLow), MEMBER(ZI_BLOCK64_STATE, countHigh)};
    }
    if (algorithm == "SHA1") return {MEMBER(ZI_SHA1_STATE, h)};
    if (algorithm == "SHA224" || algorithm == "SHA256") return {MEMBER(ZI_SHA256_STATE, h)};
    if (algorithm == "SHA384" || algorithm == "SHA512") return {MEMBER(ZI_SHA512_STATE, h)};
    if (algorithm == "MD2") return {MEMBER(ZI_MD2_STATE, checksum), MEMBER(ZI_MD2_STATE, x)};
    if (algorithm == "MD4") return {MEMBER(ZI_MD4_STATE, abcd)};
    return {MEMBER(ZI_MD5_STATE, abcd)};
}

#undef MEMBER

// Every descriptor field is an in-place array or numbers field inside the state, fields
// do not overlap, and together they cover exactly the bytes of the running message.
void checkCoverage(const std::uint32_t* descriptor, std::uint32_t stateSize, const std::vector<Range>& expected) {
    // A fatal check in this helper leaves only the helper, so the caller still goes on to check
    // its other descriptor.
    ASSERT_NE(descriptor, nullptr);
    // Holds for each state byte the index of the field that claimed it, or -1 while unclaimed,
    // which lets an overlap name both fields.
    std::vector<int> owner(stateSize, -1);
    const auto fields = decode(descriptor);
    ASSERT_FALSE(fields.empty());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_TRUE(f.kind == ZI_FIELD_ARRAY || f.kind == ZI_FIELD_NUMBERS) << f.kind;
        EXPECT_FALSE(f.relative);
        EXPECT_GT(f.count, 0u);
        EXPECT_TRUE(f.memoryWidth == 1 || f.memoryWidth == 2 || f.memoryWidth == 4 || f.memoryWidth == 8);
        EXPECT_LE(f.storedWidth, f.memoryWidth);
        EXPECT_EQ(f.offset % f.memoryWidth, 0u) << "misaligned";
        // Fatal, because the loop below indexes owner without a bounds check. The sum cannot wrap:
        // at most 4095 + 511 * 8.
        ASSERT_LE(f.offset + f.count * f.memoryWidth, stateSize);
        for (std::size_t b = f.offset; b < f.offset + f.count * f.memoryWidth; ++b) {
            EXPECT_EQ(owner[b], -1) << "byte " << b << " also in field " << owner[b];
            owner[b] = static_cast<int>(i);
        }
    }
    std::vector<bool> wanted(stateSize, false);
    for (const auto& [first, size] : expected) {
        for (std::size_t b = first; b < first + size; ++b) wanted[b] = true;
    }
    // Compares in both directions: a message byte no field claims fails, and so does a claimed
    // byte that carries no message. In SHA-512's core the 64 bytes of h must be claimed and the
    // table pointer's 8 must not.
    for (std::size_t b = 0; b < stateSize; ++b) {
        EXPECT_EQ(owner[b] != -1, wanted[b]) << "byte " << b;
    }
}

TEST_P(DigestRecord, DescriptorsCoverTheStates) {
    const auto& record = GetParam();
    const Z_DIGEST_METHOD* m = record.method();
    {
        SCOPED_TRACE("framing");
        checkCoverage(m->framing->descriptor, m->framing->stateSize, messageBytes(record.oracleName, true));
    }
    {
        SCOPED_TRACE("core");
        checkCoverage(m->core->descriptor, m->core->stateSize, messageBytes(record.oracleName, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, DigestRecord, ::testing::ValuesIn(allDigestRecords()),
                         [](const auto& info) { return recordLabel(info.param); });

}  // namespace
}  // namespace zel::test
