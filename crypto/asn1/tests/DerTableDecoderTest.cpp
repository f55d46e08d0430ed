// The recursive decoder of the table-driven templates, case by case: definite and
// indefinite lengths, unsupported length forms, missing and unexpected elements, contents
// that do not add up, optional elements, and the EC templates' own shapes.

#include "asn1/der_table.h"
#include "asn1/ec_templates.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

// Ends the children of a SEQUENCE entry. The fourth field of an entry is the slot its element goes
// to, and -1 stores nothing.
constexpr ZI_DER_ENTRY kEnd = {ZI_DER_END, nullptr, nullptr, -1, nullptr};
constexpr ZI_DER_ENTRY kSeqOfInteger[] = {{0x30, nullptr, nullptr, -1, nullptr}, {0x02, nullptr, nullptr, 0, nullptr}, kEnd};
constexpr ZI_DER_ENTRY kSeqOfTwoIntegers[] = {{0x30, nullptr, nullptr, -1, nullptr},
                                              {0x02, nullptr, nullptr, 0, nullptr},
                                              {0x02, nullptr, nullptr, 1, nullptr},
                                              kEnd};
// The second optional has the same identifier as the required INTEGER. In 3006 020105 020107 the
// absent OCTET STRING is passed over and the second INTEGER matches the last entry.
constexpr ZI_DER_ENTRY kSeqOptional[] = {{0x30, nullptr, nullptr, -1, nullptr},
                                         {0x02, nullptr, nullptr, 0, nullptr},
                                         {0x04 | ZI_DER_OPTIONAL, nullptr, nullptr, 1, nullptr},
                                         {0x02 | ZI_DER_OPTIONAL, nullptr, nullptr, 2, nullptr},
                                         kEnd};
constexpr ZI_DER_ENTRY kOctets[] = {{0x04, nullptr, nullptr, 0, nullptr}};
// Takes one element with any identifier, whole.
constexpr ZI_DER_ENTRY kAny[] = {{ZI_DER_RAW, nullptr, nullptr, 0, nullptr}};

struct Slots {
    // Zeroed, so a slot the decoder does not write still shows null data; the check on absent
    // parameters relies on that.
    ZI_DER_VALUE value[ZI_EC_SLOTS] = {};
    // The decoder wants an array of pointers, each aimed at the value with the same index. Copying
    // a Slots would leave the copy's pointers aimed at the original's values.
    ZI_DER_VALUE* pointers[ZI_EC_SLOTS];
    Slots() {
        for (int i = 0; i < ZI_EC_SLOTS; ++i) pointers[i] = &value[i];
    }
    std::string hex(int slot) const { return toHex(value[slot].data, value[slot].length); }
};

TEST(DerTableDecoder, Cases) {
    const struct {
        const char* name;
        const ZI_DER_ENTRY* entries;
        const char* input;
        // 2053 stands for input that ends before a required element, 2055 for a different
        // identifier in its place, and 2054 for octets left over: 300402010100 claims four, and
        // the INTEGER uses three.
        int status;
        // Octets taken from the input, compared only on success. An indefinite length counts its
        // end marker, hence 7 for 30800201010000, while the ff after 3003020101 is not counted.
        std::uint32_t used;
        const char* slot0;  // whole element of slot 0, when checked
    } cases[] = {
        {"indefinite SEQUENCE", kSeqOfInteger, "30800201010000", 0, 7, "020101"},
        {"indefinite primitive", kOctets, "0480", ZI_DER_BAD_VALUE, 0, nullptr},
        {"five length octets", kSeqOfInteger, "30850000000001", ZI_DER_BAD_VALUE, 0, nullptr},
        {"length octets cut", kSeqOfInteger, "308201", ZI_DER_SHORT_INPUT, 0, nullptr},
        {"contents past the input", kSeqOfInteger, "3005020101", ZI_DER_SHORT_INPUT, 0, nullptr},
        {"children one byte short", kSeqOfInteger, "300402010100", 2054, 0, nullptr},
        {"a required element missing", kSeqOfTwoIntegers, "3003020101", 2053, 0, nullptr},
        {"an unexpected identifier", kSeqOfInteger, "3003040101", 2055, 0, nullptr},
        {"optional elements absent", kSeqOptional, "3003020105", 0, 5, "020105"},
        {"the second optional present", kSeqOptional, "3006020105020107", 0, 8, "020105"},
        {"trailing data not read", kSeqOfInteger, "3003020101ff", 0, 5, "020101"},
        {"high tag number cut", kAny, "1f81", ZI_DER_SHORT_INPUT, 0, nullptr},
        {"empty input", kOctets, "", 2053, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = fromHex(c.input);
        // data() of an empty vector may be null, so the empty case passes the address of a real
        // octet together with length 0.
        const std::uint8_t none = 0;
        Slots slots;
        std::uint32_t used = 0;
        EXPECT_EQ(zi_asn1_tmpl_decode_len(c.entries, 0, input.empty() ? &none : input.data(),
                                          static_cast<std::uint32_t>(input.size()), &used, slots.pointers),
                  c.status);
        if (c.status == 0) {
            EXPECT_EQ(used, c.used);
            if (c.slot0 != nullptr) {
                EXPECT_EQ(slots.hex(0), c.slot0);
            }
        }
    }
}

TEST(DerTableDecoder, DeepIndefiniteNestingIsRefused) {
    Bytes deep;
    for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x30, 0x80});
    for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x00, 0x00});
    Slots slots;
    std::uint32_t used = 0;
    // The nesting is well formed, with forty headers and forty end markers, so it is the depth
    // that gets refused. The test fixes the limit only loosely: ten levels must pass and forty
    // must not.
    EXPECT_EQ(zi_asn1_tmpl_decode_len(kAny, 0, deep.data(), static_cast<std::uint32_t>(deep.size()), &used, slots.pointers),
              ZI_DER_BAD_VALUE);
    // Cutting 60 octets off each end removes thirty headers and thirty end markers. The 40 octets
    // left are ten of each, still balanced.
    Bytes shallow(deep.begin() + 60, deep.end() - 60);  // ten levels
    EXPECT_EQ(zi_asn1_tmpl_decode_len(kAny, 0, shallow.data(), static_cast<std::uint32_t>(shallow.size()), &used,
                                      slots.pointers),
              0);
    EXPECT_EQ(used, shallow.size());
}

TEST(DerTableDecoder, EcTemplates) {
    // A SubjectPublicKeyInfo without parameters leaves the parameters slot untouched.
    Slots spki;
    const Bytes noParams = fromHex("300f300906072a8648ce3d020103020004");
    std::uint32_t used = 0;
    ASSERT_EQ(zi_asn1_tmpl_decode_len(zi_ec_public_key_template(), 0, noParams.data(),
                                      static_cast<std::uint32_t>(noParams.size()), &used, spki.pointers),
              0);
    EXPECT_EQ(used, noParams.size());
    EXPECT_EQ(spki.value[ZI_EC_SLOT_PARAMETERS].data, nullptr);
    // A slot holds the whole element, identifier and length included, not just its content.
    EXPECT_EQ(spki.hex(ZI_EC_SLOT_KEY), "03020004");
    // A SpecifiedECDomain without cofactor keeps the cofactor slot as it was.
    const std::uint8_t preset = 0;
    Slots domain;
    // An absent optional element leaves its slot alone, so a caller can preset a default. The
    // check below compares the pointer rather than the octet, which shows the slot was not
    // rewritten.
    domain.value[ZI_EC_SLOT_COFACTOR] = {&preset, 1};
    // Version 3, field 14, curve 8, base point 3 and order 3 octets add up to 31, or 0x1f, so the
    // SEQUENCE ends right after the order.
    const Bytes noCofactor = fromHex("301f020101300c06072a8648ce3d0101020117300604010104010204010302010b");
    ASSERT_EQ(zi_asn1_tmpl_decode_len(zi_ec_specified_domain_template(), 0, noCofactor.data(),
                                      static_cast<std::uint32_t>(noCofactor.size()), &used, domain.pointers),
              0);
    EXPECT_EQ(domain.value[ZI_EC_SLOT_COFACTOR].data, &preset);
    EXPECT_EQ(domain.hex(ZI_EC_SLOT_ORDER), "02010b");
}

}  // namespace
