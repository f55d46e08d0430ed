/*
 * Answers questions about a certificate by reading its fields and extensions through
 * Z_CERT_get_info and, for key usage and policies, parsing the DER value itself. Extension lookups
 * fill a scratch Z_EXT that lives for one call, so nothing is kept between queries. A CPS lookup
 * runs in two steps: zi_policy_seq_find picks the qualifiers of one policy, then
 * zi_policy_qualifiers_find_cps picks the text out of them, each pointing into its input instead
 * of copying. The has and is questions answer 0 for a failure as well as for a plain no, while the
 * others return an error code.
 */
#include "cert_queries.h"

#include "cert_internal.h"
#include "asn1/der_cursor.h"
#include "cert/extensions/cert_ext.h"
#include "z_err.h"

#include <cstring>

namespace {

constexpr std::int32_t kKeyUsageBits = Z_CERT_INFO_KEY_USAGE;
constexpr std::uint32_t kShortestKeyUsage = 4;  // 03 len unused first-octet
constexpr std::uint32_t kFirstBitsOctet = 3;

// Key types and the public-key algorithms of signatures.
constexpr std::int32_t kDsa = 116;
// ECDSA signatures and the EC keys that make them have different ids, whereas kDsa serves as both
// key type and algorithm.
constexpr std::int32_t kEcdsa = 10204;
constexpr std::int32_t kEcKey = 178;
constexpr std::int32_t kRsaKey = 6;

constexpr std::uint8_t kPolicies[] = {0x55, 0x1D, 0x20};
// Content octets only, without tag and length, because they are compared with the content of a
// parsed OID element.
constexpr std::uint8_t kCps[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x01};
constexpr std::uint8_t kIa5String = 0x16;

// The extensions the object answers for, and its key-usage bits.
bool answered(std::int32_t id) { return id == kKeyUsageBits || zi_ext_is_object_kind(id); }

// An extension object for one question, freed on every path; empty when none could be made.
ZEL::UniquePtr<Z_EXT> newScratch(Z_CERT* certificate) {
    Z_EXT* extension = nullptr;
    // The pointer is reset on failure so that the UniquePtr never takes over a half-made object.
    if (Z_EXT_new(certificate->ctx->libCtx, certificate->mem, 0, &extension) != 0) extension = nullptr;
    return ZEL::UniquePtr<Z_EXT>(extension);
}

// The extension of the id into the scratch object (the key-usage bits are asked through the
// key-usage extension itself).
[[nodiscard]] int readExtension(Z_CERT* certificate, std::int32_t id, Z_EXT* scratch) {
    if (scratch == nullptr) return Z_ERR_ALLOC_FAILURE;
    // kKeyUsageBits makes Z_CERT_get_info write a 32-bit integer, as Z_CERT_has_extension uses it,
    // so that id must not be passed along with a Z_EXT.
    return Z_CERT_get_info(certificate, id == kKeyUsageBits ? ZI_EXT_KEY_USAGE : id, scratch);
}

// The next element of a run, which must be a SEQUENCE.
[[nodiscard]] int nextSequence(ZiDerCursor& run, ZiDerElement* out) {
    return run.next(out) == 0 && out->identifier == ZI_DER_SEQUENCE ? 0 : Z_ERR_BAD_DATA;
}

}  // namespace

int Z_CERT_has_extension(Z_CERT* certificate, std::int32_t id) {
    if (certificate == nullptr || !answered(id)) return 0;
    if (id == kKeyUsageBits) {
        std::int32_t bits = 0;
        return Z_CERT_get_info(certificate, kKeyUsageBits, &bits) == 0 ? 1 : 0;
    }
    const ZEL::UniquePtr<Z_EXT> scratch = newScratch(certificate);
    return readExtension(certificate, id, scratch.get()) == 0 ? 1 : 0;
}

int Z_CERT_is_extension_critical(Z_CERT* certificate, std::int32_t id) {
    if (certificate == nullptr || !answered(id)) return 0;
    const ZEL::UniquePtr<Z_EXT> scratch = newScratch(certificate);
    std::int32_t critical = 0;
    // Also catches a scratch object that could not be made, before Z_EXT_get_info would use it. An
    // absent extension and a non-critical one both answer 0; Z_CERT_has_extension tells them
    // apart.
    if (readExtension(certificate, id, scratch.get()) != 0) return 0;
    if (Z_EXT_get_info(scratch.get(), ZI_EXT_INFO_CRITICAL, &critical) != 0) return 0;
    return critical != 0 ? 1 : 0;
}

int zi_cert_get_key_usage(Z_CERT* certificate, std::int32_t* bits) {
    if (certificate == nullptr || bits == nullptr) return Z_ERR_NULL_ARG;
    const ZEL::UniquePtr<Z_EXT> scratch = newScratch(certificate);
    int rc = readExtension(certificate, ZI_EXT_KEY_USAGE, scratch.get());
    Z_DATA value{};
    if (rc == 0) rc = Z_EXT_get_info(scratch.get(), ZI_EXT_INFO_VALUE, &value);
    if (rc != 0) return rc;
    if (value.length < kShortestKeyUsage || value.data == nullptr) return Z_ERR_BAD_DATA;
    // Index 3 lies past the tag, the length and the unused-bits octet. The value 03 02 05 A0 gives
    // 0xA0; 03 03 07 06 80 has a second octet and gives 0x06 | 0x80 << 8 = 0x8006. Further octets
    // are ignored.
    std::uint32_t mask = value.data[kFirstBitsOctet];
    if (value.length > kShortestKeyUsage) mask |= static_cast<std::uint32_t>(value.data[kFirstBitsOctet + 1]) << 8;
    *bits = static_cast<std::int32_t>(mask);
    return 0;
}

int Z_CERT_has_key_usage(Z_CERT* certificate, std::int32_t mask) {
    std::int32_t bits = 0;
    // A certificate without the extension answers 0 too, so a caller that takes absence to mean no
    // restriction has to check for the extension first.
    if (zi_cert_get_key_usage(certificate, &bits) != 0) return 0;
    // All bits of the mask must be present: bits 0x06 satisfy mask 0x02, but bits 0x02 do not
    // satisfy mask 0x06. A zero mask is met by any readable value.
    return (bits & mask) == mask ? 1 : 0;
}

int zi_cert_time_field(Z_CERT* certificate, std::int32_t field, Z_TIME* time) {
    if (certificate == nullptr || time == nullptr) return Z_ERR_NULL_ARG;
    if (field != Z_CERT_INFO_NOT_BEFORE && field != Z_CERT_INFO_NOT_AFTER) return Z_ERR_BAD_VALUE;
    Z_CERT_ITEM item{};
    int rc = Z_CERT_get_info(certificate, field, &item);
    if (rc != 0) return rc;
    using FieldToTime = int (*)(void*, const Z_CERT_ITEM*, Z_TIME*);
    FieldToTime convert = nullptr;
    // The conversion comes from the certificate's own methods, because how a time field is written
    // depends on the kind of object. A kind without one is reported as Z_ERR_NOT_SUPPORTED.
    rc = zi_cert_find_op(certificate, ZI_CERT_M_FIELD_TO_TIME, 0, &convert);
    if (rc == Z_ERR_NOT_AVAILABLE) return Z_ERR_NOT_SUPPORTED;
    return rc != 0 ? rc : convert(nullptr, &item, time);
}

int Z_CERT_get_not_before(Z_CERT* certificate, Z_TIME* time) {
    return zi_cert_time_field(certificate, Z_CERT_INFO_NOT_BEFORE, time);
}

int Z_CERT_get_not_after(Z_CERT* certificate, Z_TIME* time) {
    return zi_cert_time_field(certificate, Z_CERT_INFO_NOT_AFTER, time);
}

int zi_cert_check_key_type(std::int32_t keyType, std::int32_t algorithm) {
    // Whatever is neither DSA nor ECDSA falls through to RSA, unknown ids included: algorithm
    // 10204 with key type 178 gives 0, with key type 6 Z_ERR_BAD_VALUE.
    const std::int32_t needed = algorithm == kDsa ? kDsa : algorithm == kEcdsa ? kEcKey : kRsaKey;
    return keyType == needed ? 0 : Z_ERR_BAD_VALUE;
}

int zi_policy_seq_find(const Z_DATA* value, const Z_DATA* policy, Z_DATA* qualifiers) {
    if (value == nullptr || policy == nullptr || qualifiers == nullptr || value->data == nullptr) return Z_ERR_NULL_ARG;
    ZiDerElement list;
    if (zi_der_read(value->data, value->length, &list) != 0 || list.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor infos(list);
    while (!infos.atEnd()) {
        ZiDerElement info;
        if (nextSequence(infos, &info) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor parts(info);
        ZiDerElement id;
        if (parts.expect(ZI_DER_OID, &id) != 0) return Z_ERR_BAD_DATA;
        // Lengths are compared first, so memcmp never reads past the shorter OID, and the length
        // test keeps it from being called for an empty policy. The rest of a non-matching entry is
        // skipped unparsed.
        if (id.contentLength != policy->length ||
            (policy->length > 0 && std::memcmp(id.content, policy->data, policy->length) != 0)) {
            continue;
        }
        *qualifiers = Z_DATA{0, nullptr};
        // A match without qualifiers is a success with an empty result, distinct from
        // Z_ERR_NOT_FOUND.
        if (parts.atEnd()) return 0;
        ZiDerElement found;
        // The qualifiers must be the last element of the entry. They go out with tag and length,
        // since zi_policy_qualifiers_find_cps reads them as a whole SEQUENCE, and they stay valid
        // only as long as the bytes of value.
        if (nextSequence(parts, &found) != 0 || !parts.atEnd()) return Z_ERR_BAD_DATA;
        *qualifiers = Z_DATA{found.total(), const_cast<std::uint8_t*>(found.start)};
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

int zi_policy_qualifiers_find_cps(const Z_DATA* qualifiers, Z_DATA* cps) {
    if (qualifiers == nullptr || cps == nullptr || qualifiers->data == nullptr) return Z_ERR_NULL_ARG;
    ZiDerElement list;
    if (zi_der_read(qualifiers->data, qualifiers->length, &list) != 0 || list.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor entries(list);
    while (!entries.atEnd()) {
        ZiDerElement entry;
        if (nextSequence(entries, &entry) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor parts(entry);
        ZiDerElement id;
        ZiDerElement qualifier;
        // The qualifier is read before the id is compared, so an entry lacking one makes the value
        // malformed even when it is not a CPS entry.
        if (parts.expect(ZI_DER_OID, &id) != 0 || parts.next(&qualifier) != 0) return Z_ERR_BAD_DATA;
        if (id.contentLength != sizeof kCps || std::memcmp(id.content, kCps, sizeof kCps) != 0) continue;
        // Checked only after the id matched, because other kinds of qualifier may have another
        // type.
        if (qualifier.identifier != kIa5String) return Z_ERR_BAD_DATA;
        *cps = Z_DATA{qualifier.contentLength, const_cast<std::uint8_t*>(qualifier.content)};
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

int zi_cert_find_policy_cps(Z_CERT* certificate, const Z_DATA* policy, Z_DATA* cps) {
    if (certificate == nullptr || policy == nullptr || cps == nullptr) return Z_ERR_NULL_ARG;
    const ZEL::UniquePtr<Z_EXT> scratch = newScratch(certificate);
    if (scratch.get() == nullptr) return Z_ERR_ALLOC_FAILURE;
    Z_DATA oid{sizeof kPolicies, const_cast<std::uint8_t*>(kPolicies)};
    Z_DATA value{};
    // The OID placed in the scratch object tells Z_CERT_get_info which extension to look up; the
    // same object then receives it.
    int rc = Z_EXT_set_info(scratch.get(), ZI_EXT_INFO_OID, &oid);
    if (rc == 0) rc = Z_CERT_get_info(certificate, Z_CERT_INFO_EXTENSION, scratch.get());
    if (rc == 0) rc = Z_EXT_get_info(scratch.get(), ZI_EXT_INFO_VALUE, &value);
    Z_DATA qualifiers{};
    if (rc == 0) rc = zi_policy_seq_find(&value, policy, &qualifiers);
    if (rc != 0) return rc;
    // Zero can only mean that the policy has no qualifiers, because even an empty SEQUENCE takes
    // two octets, 30 00.
    if (qualifiers.length == 0) {
        *cps = Z_DATA{0, nullptr};
        return 0;
    }
    return zi_policy_qualifiers_find_cps(&qualifiers, cps);
}
