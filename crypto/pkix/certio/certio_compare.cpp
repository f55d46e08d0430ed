// Comparing certificates and names by their DER, and a certificate's issuer or subject as a
// name object and its validity times as time objects.

#include "z_cert_io.h"

#include "cert/cert_internal.h"
#include "cert/cert_queries.h"
#include "cert/names/cert_name.h"
#include "z_err.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both vectors must have the same size, since only a.size() bytes are read from each; callers
// settle unequal lengths first. The result of memcmp is reduced to -1, 0 or 1, and empty input is
// equal without calling it.
int compareBytes(const Bytes& a, const Bytes& b) {
    if (a.empty()) return 0;
    const int order = std::memcmp(a.data(), b.data(), a.size());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Length difference as a sign: the shorter encoding sorts first.
int lengthOrder(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : 1; }

}  // namespace

// Orders by encoded length first and by bytes only when the lengths match, so a 500-byte
// certificate sorts before a 600-byte one whatever they contain. A null sorts before any
// certificate, and two nulls are equal.
int zi_cert_cmp(Z_CERT* a, Z_CERT* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    Z_MEM* mem = nullptr;
    const int rc = Z_CERT_get_info(a, Z_CERT_INFO_MEM, &mem);
    if (rc != 0) return rc;
    if (b == nullptr) return 1;
    std::uint32_t aLength = 0;
    std::uint32_t bLength = 0;
    // A call with size 0 and no buffer only asks for the length.
    if (Z_CERT_to_binary(a, 0, nullptr, &aLength) != 0) return -1;
    if (Z_CERT_to_binary(b, 0, nullptr, &bLength) != 0) return 1;
    if (aLength != bLength) return lengthOrder(aLength, bLength);
    Bytes aDer(aLength);
    Bytes bDer(bLength);
    if (Z_CERT_to_binary(a, aLength, aDer.data(), &aLength) != 0) return -1;
    if (Z_CERT_to_binary(b, bLength, bDer.data(), &bLength) != 0) return 1;
    return compareBytes(aDer, bDer);
}

// Uses the same order as zi_cert_cmp, applied to the encoded names.
int zi_cert_name_cmp(Z_CERT_NAME* a, Z_CERT_NAME* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    std::uint32_t aLength = 0;
    std::uint32_t bLength = 0;
    if (Z_CERT_NAME_to_binary(a, 0, nullptr, &aLength) != 0) return -1;
    if (Z_CERT_NAME_to_binary(b, 0, nullptr, &bLength) != 0) return 1;
    if (aLength != bLength) return lengthOrder(aLength, bLength);
    Z_MEM* mem = nullptr;
    const int rc = Z_CERT_get_info(a, ZI_NAME_INFO_MEM, &mem);
    if (rc != 0) return rc;
    Bytes aDer(aLength);
    Bytes bDer(bLength);
    if (Z_CERT_NAME_to_binary(a, aLength, aDer.data(), &aLength) != 0) return -1;
    if (Z_CERT_NAME_to_binary(b, bLength, bDer.data(), &bLength) != 0) return 1;
    return compareBytes(aDer, bDer);
}

int zi_cert_get_name(Z_CERT* object, Z_MEM* mem, std::int32_t field, std::int32_t flags, Z_CERT_NAME** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Only issuer and subject are accepted, because the item fetched below is decoded as a name.
    if (field != Z_CERT_INFO_ISSUER && field != Z_CERT_INFO_SUBJECT) return Z_ERR_BAD_VALUE;
    Z_CERT_ITEM item{};
    int rc = Z_CERT_get_info(object, field, &item);
    if (rc != 0) return rc;
    Z_CERT_CTX* ctx = nullptr;
    rc = Z_CERT_get_info(object, Z_CERT_INFO_CTX, &ctx);
    // Without an allocator from the caller, the new name uses the one of the certificate object.
    if (rc == 0 && mem == nullptr) rc = Z_CERT_get_info(object, Z_CERT_INFO_MEM, &mem);
    if (rc != 0) return rc;
    Z_CERT_NAME* name = nullptr;
    std::uint32_t consumed = 0;
    rc = Z_CERT_NAME_from_binary(ctx, mem, flags, item.length, item.data, &consumed, &name);
    if (rc != 0) {
        // A failed decode may still have produced a name object, so it is freed here; *out is
        // written only on success.
        if (name != nullptr) static_cast<void>(Z_CERT_free(name));
        return rc;
    }
    *out = name;
    return 0;
}

int zi_cert_get_time(Z_CERT* object, std::int32_t field, Z_TIME* time) {
    return zi_cert_time_field(object, field, time);
}
