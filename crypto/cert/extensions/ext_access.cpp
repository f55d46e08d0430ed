// Finding an access description by its method OID in a SEQUENCE OF SEQUENCE { OID, location }
// (authority information access), and the location it names. It sits beside the extension
// printers, which look up the access methods through it.

#include "z_cert_io.h"

#include "asn1/der_cursor.h"
#include "cert_ext.h"
#include "z_err.h"

#include <cstring>
#include <vector>

namespace {

// Looks through a SEQUENCE of access descriptions for the first whose method OID equals the one
// asked for, and hands its location to locate. Mail and URI locations come back as pointers into
// the extension's value, while a directory name comes back as raw bytes or, given a context, as a
// decoded name object. The caller has to tell these forms apart by kind and by whether it passed a
// context.
constexpr std::uint8_t kRfc822 = ZI_DER_CONTEXT | 1;
constexpr std::uint8_t kUri = ZI_DER_CONTEXT | 6;
constexpr std::uint8_t kDirectory = ZI_DER_CONTEXT_CONSTRUCTED | 4;

[[nodiscard]] int locate(const ZiDerElement& location, Z_CERT_CTX* ctx, Z_ACCESS_LOCATION* out) {
    if (location.identifier == kRfc822 || location.identifier == kUri) {
        out->kind = location.identifier == kRfc822 ? Z_ACCESS_RFC822 : Z_ACCESS_URI;
        out->length = static_cast<std::int32_t>(location.contentLength);
        // Nothing is copied, so the result is good only as long as the extension's value; the cast
        // merely fits the field's type.
        out->data = const_cast<std::uint8_t*>(location.content);
        return 0;
    }
    if (location.identifier != kDirectory) return Z_ERR_BAD_DATA;
    out->kind = Z_ACCESS_DIRECTORY;
    // Without a context the name cannot be decoded, so the caller gets its bytes, again pointing
    // into the value.
    if (ctx == nullptr) {
        out->length = static_cast<std::int32_t>(location.contentLength);
        out->data = const_cast<std::uint8_t*>(location.content);
        return 0;
    }
    // The first byte is overwritten below, which needs at least one byte to be there.
    if (location.contentLength == 0) return Z_ERR_BAD_DATA;
    // The name's bytes as a SEQUENCE, whichever tag the producer gave them.
    std::vector<std::uint8_t> name(location.content, location.content + location.contentLength);
    name[0] = ZI_DER_SEQUENCE;
    Z_CERT_NAME* decoded = nullptr;
    std::uint32_t used = 0;
    const int rc = Z_CERT_NAME_from_binary(ctx, nullptr, 0, static_cast<std::uint32_t>(name.size()), name.data(), &used,
                                           &decoded);
    // The decoder may leave an object behind even when it fails, so that is released here.
    if (rc != 0) {
        if (decoded != nullptr) static_cast<void>(Z_CERT_free(decoded));
        return rc;
    }
    // Here data is a name object rather than bytes, and length 0 goes with it. The object is
    // handed to the caller, who has to release it.
    out->length = 0;
    out->data = decoded;
    return 0;
}

}  // namespace

int zi_ext_seq_find_oid(Z_EXT* extension, Z_CERT_CTX* ctx, const std::uint8_t* oid, std::uint32_t length,
                        Z_ACCESS_LOCATION* out) {
    if (extension == nullptr || oid == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA value{};
    int rc = Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &value);
    if (rc != 0) return rc;
    ZiDerElement outer;
    if (zi_der_read(value.data, value.length, &outer) != 0 || outer.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
    ZiDerCursor descriptions(outer);
    while (!descriptions.atEnd()) {
        ZiDerElement description;
        ZiDerElement method;
        ZiDerElement location;
        if (descriptions.expect(ZI_DER_SEQUENCE, &description) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor parts(description);
        // A description must be exactly an OID and one location. A malformed one before the match
        // fails the whole search, while those after it are not looked at.
        if (parts.expect(ZI_DER_OID, &method) != 0 || parts.next(&location) != 0 || !parts.atEnd()) {
            return Z_ERR_BAD_DATA;
        }
        // Lengths are compared first, so memcmp stays within both OIDs and a mere prefix does not
        // match.
        if (method.contentLength == length && std::memcmp(method.content, oid, length) == 0) {
            return locate(location, ctx, out);
        }
    }
    return Z_ERR_NOT_FOUND;
}
