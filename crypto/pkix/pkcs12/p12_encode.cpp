// Writing a PFX: one bag per key, certificate and secret in entry order (pairs sharing a
// 4-byte localKeyID), the safe contents encrypted under the privacy password when one is
// known, the password MAC over the authenticated safe. The result is cached until the object
// changes, so repeated requests return the same bytes.

#include "p12_codec.h"

#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"
#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

// Turns the entry list of a PKCS #12 object into one DER-encoded PFX. zi_p12_encode answers from
// the object's cache or calls build, which has safeContents make bags through keyBag, certBag and
// secretBag, then wraps them as encrypted or plain data and adds the MAC. Nested elements are
// assembled in their own byte strings and appended to the parent once complete. Helpers that can
// fail return an error code, and the first error ends the build with the cache untouched.
constexpr std::uint8_t kExplicit0 = ZI_DER_CONTEXT_CONSTRUCTED;
constexpr std::uint8_t kBmpString = 0x1E;
constexpr std::uint8_t kNull[] = {ZI_DER_NULL, 0x00};
constexpr std::uint32_t kSaltLength = 8;
constexpr std::uint32_t kPfxVersion = 3;
constexpr std::uint32_t kLocalKeyIdLength = 4;

struct Bag {
    const std::uint8_t* oid;
    std::uint32_t oidLength;
    ZiP12Bytes value;  // the bagValue element
};

template <std::size_t N>
void putOid(ZiP12Bytes& out, const std::uint8_t (&oid)[N]) {
    zi_p12_put(out, ZI_DER_OID, oid, static_cast<std::uint32_t>(N));
}

// Writes SEQUENCE { OID, SET { value } } with exactly one value. The bytes are copied unconverted,
// so they must already be in the form valueTag stands for.
void putAttribute(ZiP12Bytes& out, const std::uint8_t* oid, std::uint32_t oidLength, std::uint8_t valueTag,
                  const std::uint8_t* bytes, std::uint32_t length) {
    ZiP12Bytes value;
    zi_p12_put(value, valueTag, bytes, length);
    ZiP12Bytes body;
    zi_p12_put(body, ZI_DER_OID, oid, oidLength);
    zi_p12_put(body, ZI_DER_SET, value);
    zi_p12_put(out, ZI_DER_SEQUENCE, body);
}

[[nodiscard]] int putAttributes(ZiP12Bytes& out, const Z_P12_ATTR_LIST* list, const ZiP12Bytes* localKeyId) {
    ZiP12Bytes set;
    bool hasKeyId = false;
    for (std::uint32_t i = 0; list != nullptr && i < list->count; ++i) {
        const Z_P12_ATTR& a = list->items[i];
        switch (a.kind) {
        case ZI_P12_ATTR_FRIENDLY_NAME:
            putAttribute(set, ZI_P12_OID_FRIENDLY_NAME, sizeof ZI_P12_OID_FRIENDLY_NAME, kBmpString, a.bytes, a.length);
            break;
        case ZI_P12_ATTR_LOCAL_KEY_ID:
            putAttribute(set, ZI_P12_OID_LOCAL_KEY_ID, sizeof ZI_P12_OID_LOCAL_KEY_ID, ZI_DER_OCTET_STRING, a.bytes,
                         a.length);
            hasKeyId = true;
            break;
        // A raw attribute is spliced in without a wrapper, so its bytes must already be a whole
        // encoded attribute.
        case ZI_P12_ATTR_RAW: zi_p12_put_raw(set, a.bytes, a.length); break;
        default: return Z_ERR_BAD_VALUE;
        }
    }
    // A localKeyID that came with the entry wins; the generated one is not added beside it.
    if (localKeyId != nullptr && !hasKeyId) {
        putAttribute(set, ZI_P12_OID_LOCAL_KEY_ID, sizeof ZI_P12_OID_LOCAL_KEY_ID, ZI_DER_OCTET_STRING,
                     localKeyId->data(), static_cast<std::uint32_t>(localKeyId->size()));
    }
    // With no attributes out stays empty and putBag adds nothing after the value, instead of an
    // empty SET.
    if (!set.empty()) zi_p12_put(out, ZI_DER_SET, set);
    return 0;
}

void putBag(ZiP12Bytes& out, const std::uint8_t* oid, std::uint32_t oidLength, const ZiP12Bytes& value,
            const ZiP12Bytes& attributes) {
    ZiP12Bytes body;
    zi_p12_put(body, ZI_DER_OID, oid, oidLength);
    zi_p12_put(body, kExplicit0, value);
    zi_p12_put_raw(body, attributes.data(), static_cast<std::uint32_t>(attributes.size()));
    zi_p12_put(out, ZI_DER_SEQUENCE, body);
}

using KeyEncoder = int (*)(Z_PKEY*, std::uint32_t, std::uint8_t*, std::uint32_t*);

// Asks for the length with a null buffer first, then encodes into a buffer of that size and trims
// it to the length the second call reports.
[[nodiscard]] int encodeKey(Z_PKEY* key, ZiP12Bytes* out) {
    std::uint32_t length = 0;
    int rc = Z_PKEY_to_binary(key, 0, nullptr, &length);
    if (rc != 0) return rc;
    out->assign(length, 0);
    rc = Z_PKEY_to_binary(key, length, out->data(), &length);
    if (rc == 0) out->resize(length);
    return rc;
}

// The key's bag: plain PrivateKeyInfo without a key password, else EncryptedPrivateKeyInfo
// under the object's scheme. A key still holding encrypted PKCS #8 goes out as it is.
[[nodiscard]] int keyBag(Z_P12_OBJ* object, Z_PKEY* key, const std::uint8_t** oid, std::uint32_t* oidLength,
                         ZiP12Bytes* value) {
    ZI_P12_PASSWORD password{};
    const bool keyPassword = (object->options & ZI_P12_OPT_PLAIN_KEYS) == 0 && zi_p12_key_password(object, &password);
    Z_DATA held{};
    bool encrypted = false;
    const bool holds = zi_p12_key_holds_pkcs8(key, &held, &encrypted);
    if (encrypted) {
        // The held bytes are already encrypted and are not opened here, so they cannot be put
        // under the object's key password. Without such a password they are copied into a shrouded
        // bag.
        if (keyPassword) return ZI_P12_ERR_KEY_LOCKED;
        *oid = ZI_P12_OID_SHROUDED_BAG;
        *oidLength = sizeof ZI_P12_OID_SHROUDED_BAG;
        value->assign(held.data, held.data + held.length);
        return 0;
    }
    *oid = keyPassword ? ZI_P12_OID_SHROUDED_BAG : ZI_P12_OID_KEY_BAG;
    *oidLength = keyPassword ? sizeof ZI_P12_OID_SHROUDED_BAG : sizeof ZI_P12_OID_KEY_BAG;
    if (holds && !keyPassword) {
        value->assign(held.data, held.data + held.length);
        return 0;
    }
    // Wrapping works on a duplicate, so the caller's key keeps its form.
    ZEL::UniquePtr<Z_PKEY> copy;
    int rc = Z_PKEY_dup(key, object->mem, 0, copy.out());
    // holds is still true here only when a key password is set, since the plain case returned
    // above; the duplicate is then taken out of its PKCS #8 form before it is wrapped again.
    if (rc == 0 && holds) rc = zi_pkey_from_pkcs8(copy.get());
    if (rc != 0) return rc;
    if (!keyPassword) {
        rc = zi_pkey_to_pkcs8(copy.get(), 1, 0);
        return rc != 0 ? rc : encodeKey(copy.get(), value);
    }
    std::int32_t scheme = 0;
    rc = zi_p12_scheme_id_from_oid(object->scheme, &scheme);
    if (rc != 0) return rc;
    // The key layer is handed the very octets the scheme derives from, so that the key bag
    // takes the password in the form the other bags and the MAC take it (a UTF-16 password
    // keeps its closing zeros; a PKCS #5 row follows the object's options).
    const Z_DATA schemeOid{static_cast<std::uint32_t>(object->scheme.size()), object->scheme.data()};
    ZiP12Bytes octets;
    rc = zi_p12_scheme_password(&schemeOid, object->options, &password, &octets);
    if (rc != 0) return rc;
    // The record points into octets, which therefore has to outlive the calls below. An empty
    // password gets kEmpty because data() of an empty string may be null.
    ZI_PKEY_PASSWORD record{ZI_PASSWORD_BYTES, static_cast<std::uint32_t>(octets.size()),
                            octets.empty() ? ZiP12Password::kEmpty : octets.data()};
    rc = Z_PKEY_set_info(copy.get(), ZI_PKEY_INFO_PASSWORD, &record);
    if (rc == 0) rc = zi_pkey_to_pkcs8(copy.get(), 0, scheme);
    return rc != 0 ? rc : encodeKey(copy.get(), value);
}

[[nodiscard]] int certBag(Z_CERT* cert, ZiP12Bytes* value) {
    std::uint32_t length = 0;
    int rc = Z_CERT_to_binary(cert, 0, nullptr, &length);
    if (rc != 0) return rc;
    ZiP12Bytes der(length);
    rc = Z_CERT_to_binary(cert, length, der.data(), &length);
    if (rc != 0) return rc;
    der.resize(length);
    ZiP12Bytes body;
    putOid(body, ZI_P12_OID_X509_CERT);
    ZiP12Bytes octets;
    zi_p12_put(octets, ZI_DER_OCTET_STRING, der);
    zi_p12_put(body, kExplicit0, octets);
    // zi_p12_put appends, and for a pair safeContents passes the same string that held the key
    // bag's value, so without this the certificate bag would start with the key.
    value->clear();
    zi_p12_put(*value, ZI_DER_SEQUENCE, body);
    return 0;
}

// secretType holds the OID's content octets without a header, while secretValue goes in as it is
// and so has to be a complete element already.
[[nodiscard]] int secretBag(const Z_P12_ENTRY& e, ZiP12Bytes* value) {
    ZiP12Bytes body;
    zi_p12_put(body, ZI_DER_OID, e.secretType.data, e.secretType.length);
    zi_p12_put(body, kExplicit0, e.secretValue.data, e.secretValue.length);
    value->clear();
    zi_p12_put(*value, ZI_DER_SEQUENCE, body);
    return 0;
}

// Walks the entries in list order and writes *out only when every bag succeeded. An object with no
// entries gives an empty SEQUENCE.
[[nodiscard]] int safeContents(Z_P12_OBJ* object, ZiP12Bytes* out) {
    ZiP12Bytes bags;
    std::uint32_t pairs = 0;
    for (const auto& held : object->entries) {
        const Z_P12_ENTRY& e = held->record;
        ZiP12Bytes localKeyId;
        const ZiP12Bytes* keyId = nullptr;
        if (e.type == ZI_P12_ENTRY_PAIR) {
            // Only pairs advance the counter, so the id does not depend on keys, certificates or
            // secrets in between. It is written low octet first: pair 1 gives 01 00 00 00, pair
            // 258 gives 02 01 00 00.
            ++pairs;
            for (std::uint32_t i = 0; i < kLocalKeyIdLength; ++i) {
                localKeyId.push_back(static_cast<std::uint8_t>(pairs >> (8 * i)));
            }
            keyId = &localKeyId;
        }
        ZiP12Bytes attributes;
        int rc = putAttributes(attributes, e.attributes, keyId);
        if (rc != 0) return rc;
        ZiP12Bytes value;
        switch (e.type) {
        case ZI_P12_ENTRY_KEY:
        case ZI_P12_ENTRY_PAIR: {
            const std::uint8_t* oid = nullptr;
            std::uint32_t oidLength = 0;
            rc = keyBag(object, e.key, &oid, &oidLength, &value);
            if (rc != 0) return rc;
            putBag(bags, oid, oidLength, value, attributes);
            // A lone key ends here; a pair goes on to a certificate bag with the same attributes,
            // which lets a reader match the two by localKeyID.
            if (e.type == ZI_P12_ENTRY_KEY) break;
            rc = certBag(e.cert, &value);
            if (rc != 0) return rc;
            putBag(bags, ZI_P12_OID_CERT_BAG, sizeof ZI_P12_OID_CERT_BAG, value, attributes);
            break;
        }
        case ZI_P12_ENTRY_CERT:
            rc = certBag(e.cert, &value);
            if (rc != 0) return rc;
            putBag(bags, ZI_P12_OID_CERT_BAG, sizeof ZI_P12_OID_CERT_BAG, value, attributes);
            break;
        case ZI_P12_ENTRY_SECRET:
            rc = secretBag(e, &value);
            if (rc != 0) return rc;
            putBag(bags, ZI_P12_OID_SECRET_BAG, sizeof ZI_P12_OID_SECRET_BAG, value, attributes);
            break;
        default: return ZI_P12_ERR_ENTRY_TYPE;
        }
    }
    out->clear();
    zi_p12_put(*out, ZI_DER_SEQUENCE, bags);
    return 0;
}

[[nodiscard]] int drawSalt(Z_CR* random, std::uint8_t* salt) {
    std::uint32_t have = 0;
    // The generator may deliver fewer octets than asked, so the loop requests the rest: after 5 of
    // 8 it asks for 3 more at salt + 5.
    while (have < kSaltLength) {
        std::uint32_t written = 0;
        int rc = Z_CR_random_generate(random, kSaltLength - have, salt + have, &written);
        if (rc != 0) return rc;
        have += written;
    }
    return 0;
}

// ContentInfo { data, [0] EXPLICIT OCTET STRING }.
void dataContentInfo(ZiP12Bytes& out, const ZiP12Bytes& content) {
    ZiP12Bytes octets;
    zi_p12_put(octets, ZI_DER_OCTET_STRING, content);
    ZiP12Bytes body;
    putOid(body, ZI_P12_OID_DATA);
    zi_p12_put(body, kExplicit0, octets);
    zi_p12_put(out, ZI_DER_SEQUENCE, body);
}

// Writes SEQUENCE { version, authSafe, macData }, with macData left out when there is no integrity
// password.
[[nodiscard]] int build(Z_P12_OBJ* object, ZiP12Bytes* pfx) {
    const ZI_P12_MAC_DIGEST* digest =
        zi_p12_mac_digest_by_oid(object->macDigest.data(), static_cast<std::uint32_t>(object->macDigest.size()));
    // All three are required even when no password is known; the generator is used in any case,
    // for both salts. A digest OID that is not recognised fails later, and only if a MAC is to be
    // made.
    if (object->scheme.empty() || object->macDigest.empty() || object->module->random == nullptr) {
        return Z_ERR_NOT_FOUND;
    }
    ZiP12Bytes contents;
    int rc = safeContents(object, &contents);
    if (rc != 0) return rc;
    std::uint8_t salt[kSaltLength];
    rc = drawSalt(object->module->random, salt);
    if (rc != 0) return rc;
    ZiP12Bytes infos;
    ZI_P12_PASSWORD privacy{};
    if (zi_p12_privacy_password(object, &privacy)) {
        const Z_DATA plain{static_cast<std::uint32_t>(contents.size()), contents.data()};
        const Z_DATA oid{static_cast<std::uint32_t>(object->scheme.size()), object->scheme.data()};
        const Z_DATA saltData{kSaltLength, salt};
        ZiP12Bytes encrypted;
        rc = zi_pkcs12_encrypted_data_encode(object->crypto, object->options, &plain, &oid, &privacy, &saltData,
                                             object->iterations, &encrypted);
        if (rc != 0) return rc;
        ZiP12Bytes body;
        putOid(body, ZI_P12_OID_ENCRYPTED_DATA);
        zi_p12_put(body, kExplicit0, encrypted);
        zi_p12_put(infos, ZI_DER_SEQUENCE, body);
    } else {
        dataContentInfo(infos, contents);
    }
    ZiP12Bytes authSafe;
    zi_p12_put(authSafe, ZI_DER_SEQUENCE, infos);

    std::uint8_t macSalt[kSaltLength];
    rc = drawSalt(object->module->random, macSalt);
    if (rc != 0) return rc;
    ZiP12Bytes body;
    zi_p12_put_integer(body, kPfxVersion);
    dataContentInfo(body, authSafe);
    ZI_P12_PASSWORD integrity{};
    if (zi_p12_integrity_password(object, &integrity)) {
        if (digest == nullptr) return Z_ERR_BAD_DATA;
        // The MAC covers the authSafe SEQUENCE itself, not the OCTET STRING header that
        // dataContentInfo puts around it, so a reader has to check it against the octets inside.
        const Z_DATA data{static_cast<std::uint32_t>(authSafe.size()), authSafe.data()};
        const Z_DATA saltData{kSaltLength, macSalt};
        ZiP12Bytes mac;
        rc = zi_pkcs12_mac_compute(object->crypto, digest, &data, &integrity, &saltData, object->iterations, &mac);
        if (rc != 0) return rc;
        ZiP12Bytes algorithm;
        zi_p12_put(algorithm, ZI_DER_OID, digest->oid, digest->oidLength);
        zi_p12_put_raw(algorithm, kNull, sizeof kNull);
        ZiP12Bytes digestInfo;
        zi_p12_put(digestInfo, ZI_DER_SEQUENCE, algorithm);
        zi_p12_put(digestInfo, ZI_DER_OCTET_STRING, mac);
        ZiP12Bytes macData;
        zi_p12_put(macData, ZI_DER_SEQUENCE, digestInfo);
        zi_p12_put(macData, ZI_DER_OCTET_STRING, macSalt, kSaltLength);
        zi_p12_put_integer(macData, static_cast<std::uint32_t>(object->iterations));
        zi_p12_put(body, ZI_DER_SEQUENCE, macData);
    }
    pfx->clear();
    zi_p12_put(*pfx, ZI_DER_SEQUENCE, body);
    return 0;
}

}  // namespace

// The salts are random, so a sizing call with a null buffer and the filling call after it agree on
// length and bytes only because the first one leaves its result in the cache.
int zi_p12_encode(Z_P12_OBJ* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!object->cached) {
        ZiP12Bytes pfx;
        int rc = build(object, &pfx);
        if (rc != 0) return rc;
        // Swapped in only after build succeeded, so a failure leaves no half-made cache; the
        // previous bytes leave with pfx, whose storage wipes itself.
        object->cache.swap(pfx);
        object->cached = true;
    }
    *length = static_cast<std::uint32_t>(object->cache.size());
    if (buffer == nullptr) return 0;
    // *length is already set, so a caller with too small a buffer learns the size it needs.
    if (size < object->cache.size()) return Z_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, object->cache.data(), object->cache.size());
    return 0;
}
