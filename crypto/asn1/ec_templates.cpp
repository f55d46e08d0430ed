// The table-driven templates of the EC encodings.

#include "asn1/ec_templates.h"

namespace {

// Pushes the key as a BIT STRING with no unused bits.
[[nodiscard]] int pushKeyBits(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t, const ZI_DER_VALUE* key) {
    // Static storage keeps this octet valid after the callback returns, in case the encoder still
    // holds its address.
    static const std::uint8_t kNoUnusedBits = 0;
    if (key == nullptr) return ZI_DER_MISSING_VALUE;
    // A BIT STRING's content starts with its unused-bit count, so two pushes form one element: the
    // flag on the first says more content follows. A 65-octet key gives 66 content octets.
    int rc = zi_tmpl_push(state, (descriptor & 0xFF) | ZI_DER_CONTINUES, nullptr, &kNoUnusedBits, 1);
    if (rc == 0) rc = zi_tmpl_push(state, descriptor & 0xFF, nullptr, key->data, key->length);
    return rc;
}

// A constructed entry opens a level and ZI_DER_END closes the innermost open one. Raw entries take
// a complete encoding from their slot; parameters name no tag because their type depends on the
// algorithm.
constexpr ZI_DER_ENTRY kPublicKey[] = {
    {0x30, nullptr, nullptr, -1, "SubjectPublicKeyInfo"},
    {0x30, nullptr, nullptr, -1, "algorithm"},
    {0x06 | ZI_DER_RAW, nullptr, nullptr, ZI_EC_SLOT_ALGORITHM, "algorithm"},
    {ZI_DER_RAW | ZI_DER_OPTIONAL, nullptr, nullptr, ZI_EC_SLOT_PARAMETERS, "parameters"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
    {0x03, nullptr, pushKeyBits, ZI_EC_SLOT_KEY, "subjectPublicKey"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
};

// Entry order sets the order of the output, while slot numbers are mere indexes: version is slot 3
// yet written first. The 0xA0 wrapper comes from the template, so the extra slot must hold only
// what goes inside it.
constexpr ZI_DER_ENTRY kPrivateKey[] = {
    {0x30, nullptr, nullptr, -1, "PrivateKeyInfo"},
    {0x02, nullptr, zi_tmpl_enc_int16, ZI_EC_SLOT_VERSION, "version"},
    {0x30, nullptr, nullptr, -1, "algorithm"},
    {0x06 | ZI_DER_RAW, nullptr, nullptr, ZI_EC_SLOT_ALGORITHM, "algorithm"},
    {ZI_DER_RAW | ZI_DER_OPTIONAL, nullptr, nullptr, ZI_EC_SLOT_PARAMETERS, "parameters"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
    {0x04, nullptr, zi_tmpl_enc_bytes, ZI_EC_SLOT_KEY, "privateKey"},
    {0xA0, nullptr, nullptr, -1, "attributes"},
    {ZI_DER_RAW | ZI_DER_OPTIONAL, nullptr, nullptr, ZI_EC_SLOT_EXTRA, "attributes"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
};

// Prime, order and cofactor are INTEGERs made from unsigned big-endian numbers; a, b and base are
// OCTET STRINGs, where leading zeros count. The seed belongs inside the curve SEQUENCE, so its
// entry must stay before that level's ZI_DER_END.
constexpr ZI_DER_ENTRY kSpecifiedDomain[] = {
    {0x30, nullptr, nullptr, -1, "ECParameters"},
    {0x02, nullptr, zi_tmpl_enc_int16, ZI_EC_SLOT_VERSION, "version"},
    {0x30, nullptr, nullptr, -1, "fieldID"},
    {0x06 | ZI_DER_RAW, nullptr, nullptr, ZI_EC_SLOT_FIELD_TYPE, "fieldType"},
    {0x02, nullptr, zi_tmpl_enc_uint, ZI_EC_SLOT_PRIME, "prime"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
    {0x30, nullptr, nullptr, -1, "curve"},
    {0x04, nullptr, zi_tmpl_enc_bytes, ZI_EC_SLOT_A, "a"},
    {0x04, nullptr, zi_tmpl_enc_bytes, ZI_EC_SLOT_B, "b"},
    {0x03 | ZI_DER_OPTIONAL, nullptr, zi_tmpl_enc_bitstring, ZI_EC_SLOT_SEED, "seed"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
    {0x04, nullptr, zi_tmpl_enc_bytes, ZI_EC_SLOT_BASE, "base"},
    {0x02, nullptr, zi_tmpl_enc_uint, ZI_EC_SLOT_ORDER, "order"},
    {0x02 | ZI_DER_OPTIONAL, nullptr, zi_tmpl_enc_uint, ZI_EC_SLOT_COFACTOR, "cofactor"},
    {ZI_DER_END, nullptr, nullptr, -1, nullptr},
};

}  // namespace

// These return static tables that callers must not free. The pointer carries no length, so a
// reader finds the end by matching the ZI_DER_END entries.
const ZI_DER_ENTRY* zi_ec_public_key_template() { return kPublicKey; }
const ZI_DER_ENTRY* zi_ec_private_key_template() { return kPrivateKey; }
const ZI_DER_ENTRY* zi_ec_specified_domain_template() { return kSpecifiedDomain; }
