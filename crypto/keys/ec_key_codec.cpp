// The EC key codec: SubjectPublicKeyInfo, PKCS #8 PrivateKeyInfo around ECPrivateKey, and
// bare ECParameters for a parameters key, read through the DER cursor and written through the
// DER builder. Buffers that hold a private value are self-wiping, so they are wiped when they
// go, on every path.

#include "keys/ec_keys.h"

#include "dispatch/providers.h"
#include "keys/ec_domain.h"
#include "keys/ec_key_object.h"
#include "keys/pkey_codec_util.h"
#include "keys/pkey_envelope.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

using namespace zi::eckey;

// Object identifiers (contents).
constexpr std::uint8_t kIdEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
// Accepted by decodePrivate for keys whose octet string is the bare private value; the encoders
// write kIdEcPublicKey instead. The two differ in the last octet alone, so decodePrivate has to
// compare all seven octets to tell them apart.
constexpr std::uint8_t kIdEcPrivateValue[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x02};
// A private key carries two versions, 0 in the outer PrivateKeyInfo and 1 in the ECPrivateKey
// inside it, and decoding requires exactly these values.
constexpr std::uint32_t kPkcs8Version = 0;
constexpr std::uint32_t kEcPrivateKeyVersion = 1;
constexpr std::uint8_t kNoUnusedBits[] = {0};
// Both tags are context-specific but belong to different levels: [0] holds the attributes at the
// end of PrivateKeyInfo, [1] the public point at the end of ECPrivateKey.
constexpr std::uint8_t kAttributes = ZI_DER_CONTEXT_CONSTRUCTED | 0;
constexpr std::uint8_t kPublicKeyField = ZI_DER_CONTEXT_CONSTRUCTED | 1;

Bytes bytesOf(const ZiDerElement& e) { return Bytes(e.content, e.content + e.contentLength); }

// ---- encoders ----------------------------------------------------------------------------

// Copies an encoding out: a null buffer measures; a short buffer fails like every EC encoder.
[[nodiscard]] int answer(ZiDerBuilder& builder, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    Bytes der;
    if (!zi_der_ok(builder.finish(&der))) return Z_ERR_FAILED;
    if (buffer != nullptr) {
        // *length is not written on this path, so a caller finds the needed size by a call with a
        // null buffer.
        if (size < der.size()) return Z_ERR_FAILED;
        std::memcpy(buffer, der.data(), der.size());
    }
    *length = static_cast<std::uint32_t>(der.size());
    return 0;
}

Z_MEM* memOf(Z_PKEY* key) { return asKey(key)->mem; }

// The domain is fetched before anything is opened. When encodeDomain fails, the sequence is left
// unfinished inside out, so callers give up the whole builder.
bool algorithmIdentifier(Z_PKEY* key, ZiDerBuilder* out) {
    Domain d;
    if (domainOfKey(key, &d) != 0) return false;
    ZiDerBuilder algorithm;
    static_cast<void>(out->open(ZI_DER_SEQUENCE, &algorithm));
    static_cast<void>(algorithm.addElement(ZI_DER_OID, kIdEcPublicKey, sizeof kIdEcPublicKey));
    if (!encodeDomain(memOf(key), d, &algorithm)) return false;
    return zi_der_ok(algorithm.close());
}

// A public point as BIT STRING with no unused bits.
ZiDerStatus addPoint(ZiDerBuilder* out, const Bytes& point) {
    // The zero octet in front counts as content: a point of 65 bytes makes a BIT STRING of 66, and
    // pointOf takes that octet off again.
    ZiDerBuilder bits;
    static_cast<void>(out->open(ZI_DER_BIT_STRING, &bits));
    static_cast<void>(bits.addBytes(kNoUnusedBits, sizeof kNoUnusedBits));
    static_cast<void>(bits.addBytes(point.data(), point.size()));
    return bits.close();
}

// A parameters key is turned away here, while encodePrivate writes it as bare ECParameters. The
// statuses of the single steps are dropped; answer tests the one from finish before it copies
// anything out.
[[nodiscard]] int encodePublic(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!isEcKey(key) || asKey(key)->type != Z_PKEY_EC) return Z_ERR_NOT_SUPPORTED;
    try {
        ZiDerBuilder root, spki;
        Bytes point;
        static_cast<void>(root.open(ZI_DER_SEQUENCE, &spki));
        if (!algorithmIdentifier(key, &spki) || readBytes(key, kPublic, &point) != 0) return Z_ERR_FAILED;
        static_cast<void>(addPoint(&spki, point));
        static_cast<void>(spki.close());
        return answer(root, size, buffer, length);
    } catch (const std::bad_alloc&) {
        return Z_ERR_FAILED;
    }
}

[[nodiscard]] int encodePrivate(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!isEcKey(key)) return Z_ERR_NOT_SUPPORTED;
    // A PKCS #8 encoding held with the key takes precedence and answers the call with the same
    // size and buffer. Z_ERR_NOT_FOUND leads on to building one below; any other error is reported
    // as Z_ERR_FAILED.
    const int held = zi_pkey_held_pkcs8(key, size, buffer, length);
    if (held != Z_ERR_NOT_FOUND) return held == 0 ? 0 : Z_ERR_FAILED;
    try {
        ZiDerBuilder root;
        if (asKey(key)->type == Z_PKEY_EC_PARAMS) {
            Domain d;
            if (domainOfKey(key, &d) != 0 || !encodeDomain(memOf(key), d, &root)) return Z_ERR_FAILED;
            return answer(root, size, buffer, length);
        }
        // The builders nest as info, octets, inner, tagged: a SEQUENCE, the OCTET STRING in it,
        // the ECPrivateKey SEQUENCE in that, and its [1] field. They are closed in the reverse
        // order, the innermost first.
        ZiDerBuilder info, octets, inner, tagged;
        Bytes secret, point;
        static_cast<void>(root.open(ZI_DER_SEQUENCE, &info));
        static_cast<void>(info.addUint32(kPkcs8Version));
        if (!algorithmIdentifier(key, &info) || readBytes(key, kPrivate, &secret) != 0) return Z_ERR_FAILED;
        static_cast<void>(info.open(ZI_DER_OCTET_STRING, &octets));
        static_cast<void>(octets.open(ZI_DER_SEQUENCE, &inner));
        static_cast<void>(inner.addUint32(kEcPrivateKeyVersion));
        static_cast<void>(inner.addElement(ZI_DER_OCTET_STRING, secret.data(), secret.size()));
        // The public point is optional, so failing to read it is no error: the [1] field is left
        // out, a form decodeEcPrivateKey accepts.
        if (readBytes(key, kPublic, &point) == 0) {
            static_cast<void>(inner.open(kPublicKeyField, &tagged));
            static_cast<void>(addPoint(&tagged, point));
            static_cast<void>(tagged.close());
        }
        static_cast<void>(inner.close());
        static_cast<void>(octets.close());
        static_cast<void>(info.close());
        return answer(root, size, buffer, length);
    } catch (const std::bad_alloc&) {
        return Z_ERR_FAILED;
    }
}

// ---- decoders ----------------------------------------------------------------------------

// The AlgorithmIdentifier of an EC key: a seven-octet OID and the ECParameters.
bool decodeAlgorithm(ZiDerCursor& from, ZiDerElement* oid, Domain* d) {
    ZiDerElement algorithmElement, type, parameters;
    if (from.expect(ZI_DER_SEQUENCE, &algorithmElement) != 0) return false;
    ZiDerCursor algorithm(algorithmElement);
    // The fixed length of seven octets is what allows the callers to compare oid->content over the
    // size of the known identifiers; which identifier it is remains for them to decide. The
    // parameters are taken with any tag, as decodeDomain tells an OID from a SEQUENCE.
    if (algorithm.expect(ZI_DER_OID, &type) != 0 || type.contentLength != sizeof kIdEcPublicKey ||
        algorithm.next(&parameters) != 0 || algorithm.finish() != 0) {
        return false;
    }
    std::uint32_t used = 0;
    if (!decodeDomain(parameters.start, parameters.total(), d, &used) || used != parameters.total()) return false;
    *oid = type;
    return true;
}

// Runs before the key is changed, so a refusal here returns without the reset that fail does. Once
// the arguments have passed, the type is judged before the length: a key of the wrong type with no
// data gives Z_ERR_NOT_SUPPORTED, not Z_ERR_BAD_DATA.
[[nodiscard]] int checkDecode(Z_PKEY_CTX* ctx, std::uint32_t length, const std::uint8_t* data, Z_PKEY* key,
                              std::int32_t type, bool untypedToo) {
    if (const int rc = zi_pkey_check_decode_args(ctx, length, data, key); rc != 0) return rc;
    const std::int32_t keyType = asKey(key)->type;
    // A key of no type yet (made by the standard module) may become an EC key.
    const bool untyped = untypedToo && keyType == Z_PKEY_ANY && (isEcKey(key) || zi_pkey_is_std(key));
    if (!untyped && (!isEcKey(key) || keyType != type)) return Z_ERR_NOT_SUPPORTED;
    return length == 0 ? Z_ERR_BAD_DATA : 0;
}

// The last step of a decode, called once the domain and values are stored. Setting the method
// table and the flag is what makes an EC key out of an untyped one that came from the standard
// module.
[[nodiscard]] int finish(Z_PKEY_CTX* ctx, Z_PKEY* key, std::int32_t type, std::uint32_t used, std::uint32_t* consumed) {
    if (zi_pkey_std_finish_decode(ctx, key, type, static_cast<std::int32_t>(used), consumed) != 0) return Z_ERR_FAILED;
    asKey(key)->method = &ecMethods();
    asKey(key)->flags |= kEcFlag;
    return 0;
}

// A failed decode leaves the key with no items.
[[nodiscard]] int fail(Z_PKEY* key) {
    static_cast<void>(zi_pkey_std_reset_items(key));
    return Z_ERR_FAILED;
}

// A BIT STRING with no unused bits: the point after its first octet.
bool pointOf(ZiDerCursor& from, Bytes* point) {
    ZiDerElement bits;
    // The length is tested before the first octet is read, because an empty BIT STRING has none.
    if (from.expect(ZI_DER_BIT_STRING, &bits) != 0 || bits.contentLength == 0 || bits.content[0] != 0) return false;
    *point = Bytes(bits.content + 1, bits.content + bits.contentLength);
    return true;
}

[[nodiscard]] int decodePublic(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                               std::uint32_t* consumed, Z_PKEY* key) {
    if (const int rc = checkDecode(ctx, length, data, key, Z_PKEY_EC, false); rc != 0) return rc;
    if (type != Z_PKEY_EC) return Z_ERR_NOT_SUPPORTED;
    try {
        ZiDerElement outer, oid;
        if (zi_der_read(data, length, &outer) != 0 || outer.identifier != ZI_DER_SEQUENCE) return fail(key);
        ZiDerCursor c(outer);
        Domain d;
        Bytes point;
        if (!decodeAlgorithm(c, &oid, &d) || !pointOf(c, &point) || c.finish() != 0) return fail(key);
        // Any key algorithm under 1.2.840.10045.2.
        if (std::memcmp(oid.content, kIdEcPublicKey, sizeof kIdEcPublicKey - 1) != 0) return fail(key);
        // Storing starts after the whole structure has been accepted. If the second store fails,
        // fail also removes the domain stored by the first.
        if (storeDomain(key, d) != 0 || storeBytes(key, kPublic, point.data(), point.size()) != 0) return fail(key);
        // The size of the outer element, not the input length, is reported as used, so other data
        // may follow the key.
        return finish(ctx, key, Z_PKEY_EC, outer.total(), consumed);
    } catch (const std::bad_alloc&) {
        return fail(key);
    }
}

// ECPrivateKey { 1, privateKey, [1] publicKey }, the whole of the octets: a [0] parameters
// field is refused.
bool decodeEcPrivateKey(const ZiDerElement& octets, Bytes* secret, Bytes* point, bool* hasPoint) {
    // The secret is copied out before the optional field is read, so it can be filled although the
    // result is false; it sits in a self-wiping buffer that the caller then drops.
    ZiDerCursor input(octets);
    ZiDerElement outer, privateKey, tagged;
    std::uint32_t version = 0;
    if (input.expect(ZI_DER_SEQUENCE, &outer) != 0 || input.finish() != 0) return false;
    ZiDerCursor c(outer);
    if (c.expectUint32(&version) != 0 || version != kEcPrivateKeyVersion || c.expect(ZI_DER_OCTET_STRING, &privateKey) != 0) {
        return false;
    }
    *secret = bytesOf(privateKey);
    *hasPoint = false;
    // Ending after the private value is valid and means that the key brings no public point.
    if (c.atEnd()) return true;
    if (c.expect(kPublicKeyField, &tagged) != 0 || c.finish() != 0) return false;
    ZiDerCursor inside(tagged);
    if (!pointOf(inside, point) || inside.finish() != 0) return false;
    *hasPoint = true;
    return true;
}

// Reads three layouts. For Z_PKEY_EC_PARAMS the data is bare ECParameters; otherwise it is a
// PrivateKeyInfo, whose algorithm OID tells whether the octets hold an ECPrivateKey or the private
// value itself.
[[nodiscard]] int decodePrivate(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                std::uint32_t* consumed, Z_PKEY** keyAddress) {
    if (keyAddress == nullptr || *keyAddress == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY* key = *keyAddress;
    if (!isEcType(type)) return Z_ERR_NOT_SUPPORTED;
    if (const int rc = checkDecode(ctx, length, data, key, type, true); rc != 0) return rc;
    try {
        if (type == Z_PKEY_EC_PARAMS) {
            Domain d;
            std::uint32_t used = 0;
            if (!decodeDomain(data, length, &d, &used) || storeDomain(key, d) != 0) return fail(key);
            return finish(ctx, key, type, used, consumed);
        }
        ZiDerElement outer, oid, octets, attributes;
        if (zi_der_read(data, length, &outer) != 0 || outer.identifier != ZI_DER_SEQUENCE) return fail(key);
        ZiDerCursor c(outer);
        Bytes secret, point;
        Domain d;
        bool hasPoint = false;
        std::uint32_t version = 0;
        if (c.expectUint32(&version) != 0 || version != kPkcs8Version || !decodeAlgorithm(c, &oid, &d) ||
            c.expect(ZI_DER_OCTET_STRING, &octets) != 0) {
            return fail(key);
        }
        // Attributes are accepted by their tag and then ignored; nothing else may stand at the end
        // of the sequence.
        if (!c.atEnd() && (c.expect(kAttributes, &attributes) != 0 || c.finish() != 0)) return fail(key);
        // decodeAlgorithm has fixed contentLength at seven, so this comparison and the next one
        // cover the whole OID and stay inside the constants.
        if (std::memcmp(oid.content, kIdEcPublicKey, oid.contentLength) == 0) {
            if (!decodeEcPrivateKey(octets, &secret, &point, &hasPoint)) return fail(key);
        } else if (std::memcmp(oid.content, kIdEcPrivateValue, oid.contentLength) == 0) {
            secret = bytesOf(octets);
        } else {
            return fail(key);
        }
        if (storeDomain(key, d) != 0 || storeBytes(key, kPrivate, secret.data(), secret.size()) != 0 ||
            (hasPoint && storeBytes(key, kPublic, point.data(), point.size()) != 0)) {
            return fail(key);
        }
        return finish(ctx, key, Z_PKEY_EC, outer.total(), consumed);
    } catch (const std::bad_alloc&) {
        return fail(key);
    }
}

// Masks for the flags of the items below. kEcTypes includes kEcBit and one more bit; the public
// encoder's item, for example, combines to 0x10000 | 0x80000 | 0x60 = 0x90060, the compare item to
// 0x10020.
constexpr std::uint64_t kEcBit = 0x20;
constexpr std::uint64_t kEcTypes = 0x60;
constexpr std::uint64_t kOwnForm = 0x10000;
constexpr std::uint64_t kSpkiForm = 0x80000;

// The cast drops the function's signature, so whoever calls through the slot must cast back to
// exactly that signature. A changed parameter list is not noticed by the compiler there.
template <typename Fn>
ZI_PKEY_MODULE module(Fn fn) {
    return {nullptr, reinterpret_cast<ZI_SLOT>(fn)};
}
const ZI_PKEY_MODULE kEncodePublic = module(encodePublic);
const ZI_PKEY_MODULE kEncodePrivate = module(encodePrivate);
const ZI_PKEY_MODULE kDecodePublic = module(decodePublic);
const ZI_PKEY_MODULE kDecodePrivate = module(decodePrivate);
const ZI_PKEY_MODULE kMatch = module(match);

const Z_RES_ITEM* itemAt(int index) {
    // Built on the first call, since its first entry needs the result of ecMethods(), and kept
    // until the program ends, so the item pointers handed out stay valid.
    static const Z_RES_ITEM kItems[] = {
        {ZI_RES_PKEY, ZI_PKEY_OP_NEW, kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &ecMethods()},
        {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE_PUBLIC, kOwnForm | kSpkiForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
         &kEncodePublic},
        {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE, kOwnForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kEncodePrivate},
        {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kOwnForm | kSpkiForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
         &kDecodePublic},
        {ZI_RES_PKEY, ZI_PKEY_OP_DECODE_PRIVATE, kOwnForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
         &kDecodePrivate},
        {ZI_RES_PKEY, ZI_PKEY_OP_COMPARE, kOwnForm | kEcBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kMatch},
    };
    // The six items have indexes 0 to 5; a negative index or one from 6 up gives null, which lets
    // a caller count upwards until the table ends.
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}

}  // namespace

const Z_RES_ITEM* zi_pkey_ec_item(int index) { return itemAt(index); }
