// The EC decode wrappers over the keys module's table decoder: they run the shared templates
// and turn the whole elements the decoder hands back into the parts their callers use. The
// decoder checks the structure; here each element's own header is read again before its
// content is taken, so a slot never points past what the decoder measured.

#include "asn1/ec_encoding.h"

#include "asn1/ber.h"
#include "asn1/ec_templates.h"

#include <cstring>

namespace {

// The content of a whole element with the expected identifier octet.
bool contentOf(const ZI_DER_VALUE& whole, std::uint8_t identifier, ZI_DER_VALUE* content) {
    // Two octets are the smallest identifier and length, and the upper limit keeps the cast below
    // from going negative.
    if (whole.data == nullptr || whole.length < 2 || whole.length > 0x7FFFFFFF || whole.data[0] != identifier) {
        return false;
    }
    Z_BER_NODE node{};
    if (zi_ber_read_header(&node, whole.data, static_cast<std::int32_t>(whole.length)) != ZI_BER_OK) return false;
    if (node.identifier & ZI_BER_INDEFINITE) return false;
    // The sum is taken in 64 bits so it cannot wrap. It must match exactly: 04 03 AA BB CC passes
    // as 2 + 3 = 5, and one octet more or less is refused. The content then points into whole and
    // lives only as long as those octets do.
    if (std::uint64_t{node.headerLength} + node.contentLength != whole.length) return false;
    *content = {whole.data + node.headerLength, node.contentLength};
    return true;
}

// An unsigned INTEGER's magnitude: no sign bit, leading zero octets dropped.
bool unsignedOf(const ZI_DER_VALUE& whole, ZI_DER_VALUE* number) {
    constexpr std::uint8_t kInteger = 0x02;
    // contentOf may already have filled number when a later test fails, so callers must not use it
    // after a false result.
    if (!contentOf(whole, kInteger, number) || number->length == 0 || (number->data[0] & 0x80)) return false;
    // Stops at one octet, unlike zi_tmpl_dec_uint: zero stays as 00, so callers can read data[0]
    // after success.
    while (number->length > 1 && number->data[0] == 0) {
        ++number->data;
        --number->length;
    }
    return true;
}

[[nodiscard]] int finish(int rc, std::uint32_t used, std::uint32_t length) {
    // The decoder's code is mapped before the length test, so ZI_EC_REASON_FORMAT is returned as
    // it is. used is compared only after a successful decode.
    rc = zi_asn1_map_status(rc);
    if (rc == 0 && used != length) rc = ZI_EC_REASON_FORMAT;
    return rc;
}

// pointers refers to this object's own value array, so a copy would still point at the original;
// pass it by address. Values start out null, which is how the functions below recognise an
// optional element that was not filled in.
struct Slots {
    ZI_DER_VALUE value[ZI_EC_SLOTS] = {};
    ZI_DER_VALUE* pointers[ZI_EC_SLOTS];
    Slots() {
        for (int i = 0; i < ZI_EC_SLOTS; ++i) pointers[i] = &value[i];
    }
};

// The keys module's decoder over the whole input: its code mapped, data left after the
// structure refused.
[[nodiscard]] int decodeWhole(const ZI_DER_ENTRY* entries, const std::uint8_t* data, std::uint32_t length,
                              Slots* slots) {
    std::uint32_t used = 0;
    const int rc = zi_asn1_tmpl_decode_len(entries, 0, data, length, &used, slots->pointers);
    return finish(rc, used, length);
}

}  // namespace

int zi_ec_pubkey_decode(const std::uint8_t* data, std::uint32_t length, ZI_DER_VALUE* algorithm,
                        ZI_DER_VALUE* parameters, ZI_DER_VALUE* key) {
    if (data == nullptr || algorithm == nullptr || parameters == nullptr || key == nullptr) {
        return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    }
    // The outputs are assigned only after every check has passed, so a failure leaves the caller's
    // values as they were.
    Slots slots;
    if (const int rc = decodeWhole(zi_ec_public_key_template(), data, length, &slots); rc != 0) return rc;
    constexpr std::uint8_t kBitString = 0x03;
    ZI_DER_VALUE bits{};
    // The first content octet counts unused bits and must be 0, because the key is made of whole
    // octets. Content 00 04 11 gives the key 04 11.
    if (!contentOf(slots.value[ZI_EC_SLOT_KEY], kBitString, &bits) || bits.length == 0 || bits.data[0] != 0) {
        return ZI_EC_REASON_FORMAT;
    }
    *algorithm = slots.value[ZI_EC_SLOT_ALGORITHM];
    *parameters = slots.value[ZI_EC_SLOT_PARAMETERS];
    *key = {bits.data + 1, bits.length - 1};
    return 0;
}

int zi_ec_params_decode(const std::uint8_t* data, std::uint32_t length, ZI_DER_VALUE* named,
                        ZI_EC_CURVE_FIELDS* curve, ZI_DER_VALUE* seed) {
    // Empty input is refused here because data[0] is read below to choose between the two forms.
    if (data == nullptr || named == nullptr || curve == nullptr || seed == nullptr || length == 0) {
        return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    }
    constexpr std::uint8_t kOid = 0x06;
    constexpr std::uint8_t kOctetString = 0x04;
    constexpr std::uint8_t kBitString = 0x03;
    *named = {nullptr, 0};
    *seed = {nullptr, 0};
    // The caller's mem has to survive the clearing, so it is saved and put back. From here on a
    // failure leaves named and seed empty and curve holding nothing but mem.
    Z_MEM* const mem = curve->mem;
    *curve = {};
    curve->mem = mem;
    if (data[0] == kOid) {
        // A named curve: one OBJECT IDENTIFIER and nothing after it.
        ZI_DER_VALUE whole{data, length};
        ZI_DER_VALUE content{};
        // contentOf demands that the element fill the whole input, which also rules out trailing
        // data. named then receives the entire element, header included, while curve stays
        // cleared.
        if (!contentOf(whole, kOid, &content) || content.length == 0) return ZI_EC_REASON_FORMAT;
        *named = whole;
        return 0;
    }
    Slots slots;
    if (const int rc = decodeWhole(zi_ec_specified_domain_template(), data, length, &slots); rc != 0) return rc;
    ZI_DER_VALUE version{};
    const ZI_DER_VALUE& fieldType = slots.value[ZI_EC_SLOT_FIELD_TYPE];
    // Lengths are compared first, so memcmp never reads beyond the slot, and an unfilled slot with
    // length 0 fails at once.
    const bool primeField = fieldType.length == sizeof ZI_EC_PRIME_FIELD_OID &&
                            std::memcmp(fieldType.data, ZI_EC_PRIME_FIELD_OID, fieldType.length) == 0;
    // Fields gather in a local, so a check that fails halfway never shows a partly filled curve to
    // the caller.
    ZI_EC_CURVE_FIELDS got{};
    got.mem = mem;
    // The order matters: the version's length is known to be 1 before its octet is compared, and
    // only version 1 is accepted. The first failure stops the chain.
    bool ok = unsignedOf(slots.value[ZI_EC_SLOT_VERSION], &version) && version.length == 1 && version.data[0] == 1 &&
              primeField && unsignedOf(slots.value[ZI_EC_SLOT_PRIME], &got.field) &&
              contentOf(slots.value[ZI_EC_SLOT_A], kOctetString, &got.a) &&
              contentOf(slots.value[ZI_EC_SLOT_B], kOctetString, &got.b) &&
              contentOf(slots.value[ZI_EC_SLOT_BASE], kOctetString, &got.base) &&
              unsignedOf(slots.value[ZI_EC_SLOT_ORDER], &got.order);
    // The cofactor is optional: a null slot leaves got.cofactor empty and is no error, but one
    // that is present must be a valid unsigned INTEGER.
    if (ok && slots.value[ZI_EC_SLOT_COFACTOR].data != nullptr) {
        ok = unsignedOf(slots.value[ZI_EC_SLOT_COFACTOR], &got.cofactor);
    }
    ZI_DER_VALUE seedBits{};
    if (ok && slots.value[ZI_EC_SLOT_SEED].data != nullptr) {
        // Same rule as in zi_tmpl_dec_bitstring: a count of at most 7, and nonzero only if octets
        // follow. The seed keeps this count as its first octet, unlike the key from
        // zi_ec_pubkey_decode.
        ok = contentOf(slots.value[ZI_EC_SLOT_SEED], kBitString, &seedBits) && seedBits.length > 0 &&
             seedBits.data[0] <= 7 && (seedBits.data[0] == 0 || seedBits.length > 1);
    }
    if (!ok) return ZI_EC_REASON_FORMAT;
    *curve = got;
    *seed = seedBits;
    return 0;
}

int zi_ec_privkey_decode(const std::uint8_t* data, std::uint32_t length, std::uint16_t* version,
                         ZI_DER_VALUE* algorithm, ZI_DER_VALUE* parameters, ZI_DER_VALUE* key, ZI_DER_VALUE* extra) {
    if (data == nullptr || version == nullptr || algorithm == nullptr || parameters == nullptr || key == nullptr ||
        extra == nullptr) {
        return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    }
    // Slots start out null, so an element the decoder does not fill reaches the caller as
    // {nullptr, 0}.
    Slots slots;
    if (const int rc = decodeWhole(zi_ec_private_key_template(), data, length, &slots); rc != 0) return rc;
    constexpr std::uint8_t kOctetString = 0x04;
    ZI_DER_VALUE number{};
    ZI_DER_VALUE octets{};
    // Leading zeros are gone by now, so more than two octets means a number too large for uint16.
    // One octet is the least unsignedOf leaves, so 01 00 reads as 256 and 01 as 1. The value
    // itself is left to the caller to judge.
    if (!unsignedOf(slots.value[ZI_EC_SLOT_VERSION], &number) || number.length > 2 ||
        !contentOf(slots.value[ZI_EC_SLOT_KEY], kOctetString, &octets)) {
        return ZI_EC_REASON_FORMAT;
    }
    *version = number.length == 2 ? static_cast<std::uint16_t>(number.data[0] << 8 | number.data[1]) : number.data[0];
    *algorithm = slots.value[ZI_EC_SLOT_ALGORITHM];
    *parameters = slots.value[ZI_EC_SLOT_PARAMETERS];
    *key = octets;
    *extra = slots.value[ZI_EC_SLOT_EXTRA];
    return 0;
}
