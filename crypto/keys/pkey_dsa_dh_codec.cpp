// DSA and Diffie-Hellman keys in DER, read into and written from the key's items of classes
// 20 and 18: the toolkit's own SEQUENCE forms, Dss-Parms, DHParameter (PKCS #3), the bare
// INTEGERs that SubjectPublicKeyInfo and PKCS #8 carry, and the id-dsa SubjectPublicKeyInfo.

#include "keys/pkey_dsa_dh_codec.h"

#include "asn1/tmpl_programs.h"
#include "asn1/tmpl_words.h"
#include "dispatch/providers.h"
#include "keys/pkey_codec_util.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_std.h"

#include <cstring>
#include <iterator>

namespace {

using namespace zi_tmpl;

// The contents of id-dsa, 1.2.840.10040.4.1.
constexpr std::uint8_t kIdDsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};

// SEQUENCE { 0, [p, q, g when p is there], [y when it is there] }.
constexpr std::uint32_t kDsaPublicEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(0),
    itemExists(ZI_NODES_DSA, ZI_DSA_P), jumpIfZero(R(0), 1),
    buildInteger(ZI_NODES_DSA, ZI_DSA_P), buildInteger(ZI_NODES_DSA, ZI_DSA_Q), buildInteger(ZI_NODES_DSA, ZI_DSA_G),
    label(1), itemExists(ZI_NODES_DSA, ZI_DSA_Y), jumpIfZero(R(0), 2),
    buildInteger(ZI_NODES_DSA, ZI_DSA_Y),
    label(2), 0};

// A bare INTEGER with no SEQUENCE around it, since this is what goes into the key bits of the
// SubjectPublicKeyInfo. dsaDecodeSpki reads it back with the public-key program, not with one of
// its own.
constexpr std::uint32_t kDsaYEncode[] = {buildInteger(ZI_NODES_DSA, ZI_DSA_Y), 0};

// DHParameter: SEQUENCE { p, g, [privateValueLength when set] }.
constexpr std::uint32_t kDhParameterEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildInteger(ZI_NODES_DH, ZI_DH_P), buildInteger(ZI_NODES_DH, ZI_DH_G),
    itemExists(ZI_NODES_DH, ZI_DH_PRIVATE_LENGTH), jumpIfZero(R(0), 1),
    itemValue(ZI_NODES_DH, ZI_DH_PRIVATE_LENGTH), buildIntegerValue(R(0)),
    label(1), 0};

// The order is p, g, q, not the p, q, g of the DSA form. No item is tested with itemExists here;
// when the program fails, dhEncodePublic falls back to kDhParameterEncode.
constexpr std::uint32_t kDhPublicEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(0),
    buildInteger(ZI_NODES_DH, ZI_DH_P), buildInteger(ZI_NODES_DH, ZI_DH_G), buildInteger(ZI_NODES_DH, ZI_DH_Q),
    buildInteger(ZI_NODES_DH, ZI_DH_VALUE),
    0};

// The same sequence as kDhPublicEncode with ZI_DH_EXTRA as one more INTEGER at the end, so the two
// programs have to change together.
constexpr std::uint32_t kDhPrivateEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(0),
    buildInteger(ZI_NODES_DH, ZI_DH_P), buildInteger(ZI_NODES_DH, ZI_DH_G), buildInteger(ZI_NODES_DH, ZI_DH_Q),
    buildInteger(ZI_NODES_DH, ZI_DH_VALUE), buildInteger(ZI_NODES_DH, ZI_DH_EXTRA),
    0};

// ---- encoders --------------------------------------------------------------------------

[[nodiscard]] int checkEncode(Z_PKEY* key, std::uint32_t* length, std::int32_t type) {
    // Only key and length are required here; buffer and size go down to the encoders as the caller
    // gave them.
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // The type has to match exactly. A Z_PKEY_DSA_PARAMS key is refused by the Z_PKEY_DSA
    // encoders, and so is a key still at Z_PKEY_ANY.
    if (!zi_pkey_is_std(key) || Z_PKEY_get_type(key) != type) return Z_ERR_NOT_SUPPORTED;
    return 0;
}

// One program's output; any failure of the standard module's own forms is 10022.
[[nodiscard]] int writeForm(Z_PKEY* key, const std::uint32_t* program, std::uint32_t size, std::uint8_t* buffer,
                            std::uint32_t* length) {
    return zi_pkey_std_encode_program(key, program, size, buffer, length) == 0 ? 0 : Z_ERR_BAD_DATA;
}

// Counterpart of writeForm for encoders that are functions, not template programs. It folds
// failures into the same single code, so callers can mix the two.
[[nodiscard]] int writeWith(Z_PKEY* key, ZI_TREE_ENCODER encode, std::uint32_t size, std::uint8_t* buffer,
                            std::uint32_t* length) {
    return zi_pkey_std_encode_with(key, encode, size, buffer, length) == 0 ? 0 : Z_ERR_BAD_DATA;
}

// The held PKCS #8 DER when there is one: 0 when it was answered, Z_ERR_NOT_FOUND to go on.
[[nodiscard]] int heldFirst(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    const int rc = zi_pkey_held_pkcs8(key, size, buffer, length);
    // Z_ERR_NOT_FOUND has to come through unchanged because the callers compare against it to go
    // on to their own forms. Any other failure ends the encoding as Z_ERR_BAD_DATA, so a held
    // envelope that could not be written is not replaced by a bare key.
    return rc == Z_ERR_NOT_FOUND ? Z_ERR_NOT_FOUND : (rc == 0 ? 0 : Z_ERR_BAD_DATA);
}

// The private value is not part of this program, so a full key pair gives only its public half.
// Missing p or y is skipped by the program's jumps: a key with y alone becomes SEQUENCE { 0, y }.
[[nodiscard]] int dsaEncodePublic(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    const int rc = checkEncode(key, length, Z_PKEY_DSA);
    return rc != 0 ? rc : writeForm(key, kDsaPublicEncode, size, buffer, length);
}

// Has the signature zi_pkey_encode_to_block expects of a callback. It returns the encoder's own
// code, which dsaEncodeSpki turns into Z_ERR_BAD_DATA.
[[nodiscard]] int dssParamsBlock(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    return zi_pkey_std_encode_with(key, zi_tmpl_encode_dss_params, size, buffer, length);
}

[[nodiscard]] int dsaYBlock(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    return zi_pkey_std_encode_program(key, kDsaYEncode, size, buffer, length);
}

// Works from the inside out: INTEGER y and the Dss-Parms are each encoded into a block of their
// own, then zi_pkey_spki_encode puts the algorithm identifier and the outer structure around them.
[[nodiscard]] int dsaEncodeSpki(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncode(key, length, Z_PKEY_DSA);
    if (rc != 0) return rc;
    ZiKeyBlock bits, parameters;
    // Both blocks must be filled before the envelope is built, as their lengths are arguments of
    // the final call. If y cannot be encoded, the parameters are not tried.
    rc = zi_pkey_encode_to_block(key, dsaYBlock, bits);
    if (rc == 0) rc = zi_pkey_encode_to_block(key, dssParamsBlock, parameters);
    if (rc != 0) return Z_ERR_BAD_DATA;
    // The OID is passed as contents octets without tag and length, while parameters and bits are
    // complete DER elements. The result code of this last step reaches the caller as it is.
    return zi_pkey_spki_encode(key, kIdDsa, sizeof kIdDsa, parameters->data, parameters->length, bits->data, bits->length,
                               size, buffer, length);
}

// Picks one of four outputs, in this order: the held PKCS #8 envelope, the public form when there
// is no x, x alone during wrapping, or the whole key. The order matters, because an envelope left
// by zi_pkey_to_pkcs8 has to win over the key's own items.
[[nodiscard]] int dsaEncodePrivate(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncode(key, length, Z_PKEY_DSA);
    if (rc != 0) return rc;
    if ((rc = heldFirst(key, size, buffer, length)) != Z_ERR_NOT_FOUND) return rc;
    // A key without x is not an error: it gives the same bytes as dsaEncodePublic, and
    // dsaDecodePrivate accepts that form as its second choice.
    if (!zi_pkey_std_has(key, ZI_NODES_DSA, ZI_DSA_X)) return writeForm(key, kDsaPublicEncode, size, buffer, length);
    // While the key is wrapped as PKCS #8 its private value travels alone.
    if (zi_pkey_std_has(key, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_WRAPPING)) {
        // In PKCS #8 p, q and g sit in the algorithm parameters, so the private part is only
        // INTEGER x. wrap() in pkey_pkcs8.cpp sets the marker before it asks for this encoding,
        // and buildPrivateKeyInfo removes it afterwards.
        return writeWith(key, zi_tmpl_encode_dsa_x, size, buffer, length);
    }
    return writeWith(key, zi_tmpl_encode_dsa_key, size, buffer, length);
}

[[nodiscard]] int dsaParamsEncode(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncode(key, length, Z_PKEY_DSA_PARAMS);
    if (rc != 0) return rc;
    // A parameters key can hold an envelope too, since dsaParamsDecode offers its input as PKCS #8
    // first.
    if ((rc = heldFirst(key, size, buffer, length)) != Z_ERR_NOT_FOUND) return rc;
    return writeWith(key, zi_tmpl_encode_dss_params, size, buffer, length);
}

[[nodiscard]] int dhEncodePublic(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    const int rc = checkEncode(key, length, Z_PKEY_DH);
    if (rc != 0) return rc;
    // Called directly and not through writeForm because a failure here is not final: the key is
    // then written as DHParameter, and only a failure of that second form is reported.
    if (zi_pkey_std_encode_program(key, kDhPublicEncode, size, buffer, length) == 0) return 0;
    return writeForm(key, kDhParameterEncode, size, buffer, length);
}

[[nodiscard]] int dhEncodePrivate(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncode(key, length, Z_PKEY_DH);
    if (rc != 0) return rc;
    if ((rc = heldFirst(key, size, buffer, length)) != Z_ERR_NOT_FOUND) return rc;
    // A failure goes straight on to DHParameter; kDhPublicEncode is not tried in between.
    if (zi_pkey_std_encode_program(key, kDhPrivateEncode, size, buffer, length) == 0) return 0;
    return writeForm(key, kDhParameterEncode, size, buffer, length);
}

// ---- decoders --------------------------------------------------------------------------

// A public decoder's key: of this module and already of the type.
[[nodiscard]] int checkPublicKey(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                 Z_PKEY* key, std::int32_t wanted) {
    int rc = zi_pkey_check_decode_args(ctx, length, data, key);
    if (rc != 0) return rc;
    // Both the requested type and the key's present type must equal wanted. The public decoders
    // take a plain Z_PKEY*, so they fill an existing typed key and cannot replace it, and
    // Z_PKEY_ANY is refused here.
    if (type != wanted || !zi_pkey_is_std(key) || Z_PKEY_get_type(key) != wanted) return Z_ERR_NOT_SUPPORTED;
    return 0;
}

// A private decoder's key: of this module, untyped or of the type.
[[nodiscard]] int checkPrivateKey(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                  Z_PKEY** key, std::int32_t wanted) {
    int rc = zi_pkey_check_decode_args(ctx, length, data, key);
    if (rc != 0) return rc;
    // The argument check was given the address of the pointer; the pointer itself has to be tested
    // before its type is read.
    if (*key == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t keyType = Z_PKEY_get_type(*key);
    // Z_PKEY_ANY is accepted because a successful decode gives the key its type. A key that
    // already has another type, say Z_PKEY_DH when Z_PKEY_DSA is wanted, is refused.
    if (type != wanted || !zi_pkey_is_std(*key) || (keyType != wanted && keyType != Z_PKEY_ANY)) {
        return Z_ERR_NOT_SUPPORTED;
    }
    return 0;
}

// One way of reading a form: a template program or one of the codec's decode wrappers.
struct Form {
    // Each constructor sets just one of the two pointers, and decodeFirst takes the decoder
    // whenever program is null.
    const std::uint32_t* program = nullptr;
    ZI_TREE_DECODER decoder = nullptr;
    Form(const std::uint32_t* p) : program(p) {}  // NOLINT: a program reads as a form
    Form(ZI_TREE_DECODER d) : decoder(d) {}        // NOLINT: so does a decoder
};

// Tries the forms in order; the first that decodes gives the key its type.
[[nodiscard]] int decodeFirst(Z_PKEY_CTX* ctx, Z_PKEY* key, std::int32_t type, std::uint32_t length,
                              const std::uint8_t* data, std::uint32_t* consumed, std::initializer_list<Form> forms) {
    // The result for an empty list of forms; otherwise it is overwritten by the first attempt.
    int rc = Z_ERR_BAD_DATA;
    for (const Form& form : forms) {
        // Starts at zero for each form, so a failed attempt cannot leave its byte count for the
        // next one.
        std::int32_t used = 0;
        rc = form.program != nullptr ? zi_pkey_std_decode_program(key, form.program, data, length, &used)
                                     : zi_pkey_std_decode_with(key, form.decoder, data, length, &used);
        // Once a form has decoded, the search is over: an error from finishing is returned and the
        // remaining forms are not tried.
        if (rc == 0) return zi_pkey_std_finish_decode(ctx, key, type, used, consumed);
    }
    // Only the code of the last form tried survives, so the order of the list also decides which
    // error the caller sees.
    return rc;
}

[[nodiscard]] int dsaDecodePublic(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                  std::uint32_t* consumed, Z_PKEY* key) {
    const int rc = checkPublicKey(ctx, type, length, data, key, Z_PKEY_DSA);
    if (rc != 0) return rc;
    return decodeFirst(ctx, key, Z_PKEY_DSA, length, data, consumed, {zi_tmpl_program_dsa_public_key()});
}

// id-dsa SubjectPublicKeyInfo: the Dss-Parms in its parameters, INTEGER y in its key bits.
[[nodiscard]] int dsaDecodeSpki(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                std::uint32_t* consumed, Z_PKEY* key) {
    int rc = checkPublicKey(ctx, type, length, data, key, Z_PKEY_DSA);
    if (rc != 0) return rc;
    Z_MEM* mem = nullptr;
    // The scratch tree below draws on the key's own memory context.
    rc = Z_PKEY_get_info(key, Z_PKEY_INFO_MEM, &mem);
    if (rc != 0) return rc;
    // The envelope is parsed into a tree of its own so that its nodes do not land in the key. From
    // here on the steps are chained on rc without early returns, because each path has to reach
    // zi_node_tree_free.
    Z_NODE_TREE* spki = zi_node_tree_new(mem);
    if (spki == nullptr) return Z_ERR_ALLOC_FAILURE;
    std::int32_t used = 0;
    rc = zi_node_tree_from_der(spki, data, static_cast<std::int32_t>(length), &used);
    Z_ITEM* oid = nullptr;
    Z_ITEM* parameters = nullptr;
    Z_ITEM* bits = nullptr;
    if (rc == 0) {
        rc = zi_node_tree_find(spki, ZI_NODES_SPKI, ZI_SPKI_ALGORITHM, nullptr, &oid, 0);
        // The length is tested first so that memcmp does not read past the end of an OID shorter
        // than the seven bytes of kIdDsa.
        if (rc == 0 && (oid->length < static_cast<std::int32_t>(sizeof kIdDsa) ||
                        std::memcmp(oid->data, kIdDsa, sizeof kIdDsa) != 0)) {
            rc = Z_ERR_FAILED;
        }
    }
    // Parameters are required: when they are absent the lookup's error ends the decoding, although
    // y could still be read.
    if (rc == 0) rc = zi_node_tree_find(spki, ZI_NODES_SPKI, ZI_SPKI_PARAMETERS, nullptr, &parameters, 0);
    if (rc == 0) rc = zi_node_tree_find(spki, ZI_NODES_SPKI, ZI_SPKI_KEY, nullptr, &bits, 0);
    // The first content octet of a BIT STRING counts the unused bits in the last one. A DER
    // INTEGER fills whole octets, so only 0 is accepted; an empty item fails on its length before
    // data[0] is read.
    if (rc == 0 && (bits->length < 1 || bits->data[0] != 0)) rc = Z_ERR_BAD_DATA;
    // Takes the byte counts of the two nested decodes, kept apart from used, which must stay the
    // size of the whole SubjectPublicKeyInfo for the consumed result.
    std::int32_t inner = 0;
    if (rc == 0) {
        rc = zi_pkey_std_decode_with(key, zi_tmpl_decode_dss_params, parameters->data,
                                     static_cast<std::uint32_t>(parameters->length), &inner);
    }
    // The key bits are the own public form: here a bare INTEGER y.
    if (rc == 0) {
        // Skips the unused-bits octet. Key bits 00 02 01 05 reach the program as 02 01 05, a
        // length of 4 - 1 = 3, which is the INTEGER 5.
        rc = zi_pkey_std_decode_program(key, zi_tmpl_program_dsa_public_key(), bits->data + 1,
                                        static_cast<std::uint32_t>(bits->length - 1), &inner);
    }
    if (rc == 0) rc = zi_pkey_std_finish_decode(ctx, key, Z_PKEY_DSA, used, consumed);
    // oid, parameters and bits were found in this tree, so it can go only after the last use of
    // their data.
    zi_node_tree_free(spki);
    return rc;
}

[[nodiscard]] int dsaDecodePrivate(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                   std::uint32_t* consumed, Z_PKEY** key) {
    int rc = checkPrivateKey(ctx, type, length, data, key, Z_PKEY_DSA);
    if (rc != 0) return rc;
    rc = zi_pkey_offer_pkcs8(ctx, type, length, data, consumed, key);
    // Z_ERR_PARTIAL_KEY means the input was kept as PKCS #8 to be unwrapped later, so decoding
    // stops and the caller must see that code. Any other result just means going on to the
    // module's own forms.
    if (rc == Z_ERR_PARTIAL_KEY) return rc;
    // The private form comes first. Input that only fits the public form still succeeds, and the
    // caller then has a DSA key without x.
    return decodeFirst(ctx, *key, Z_PKEY_DSA, length, data, consumed,
                       {zi_tmpl_program_dsa_private_key(), zi_tmpl_program_dsa_public_key()});
}

[[nodiscard]] int dsaParamsDecode(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                  std::uint32_t* consumed, Z_PKEY** key) {
    // The private check is used for parameters as well, because this decoder receives the key's
    // address and may be given an untyped key.
    int rc = checkPrivateKey(ctx, type, length, data, key, Z_PKEY_DSA_PARAMS);
    if (rc != 0) return rc;
    rc = zi_pkey_offer_pkcs8(ctx, type, length, data, consumed, key);
    if (rc == Z_ERR_PARTIAL_KEY) return rc;
    return decodeFirst(ctx, *key, Z_PKEY_DSA_PARAMS, length, data, consumed, {Form(zi_tmpl_decode_dss_params)});
}

[[nodiscard]] int dhDecodePublic(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                 std::uint32_t* consumed, Z_PKEY* key) {
    const int rc = checkPublicKey(ctx, type, length, data, key, Z_PKEY_DH);
    if (rc != 0) return rc;
    // dhDecodePrivate has this same program as its second form, so input accepted here can also be
    // read there.
    return decodeFirst(ctx, key, Z_PKEY_DH, length, data, consumed, {zi_tmpl_program_dh_private_key()});
}

[[nodiscard]] int dhDecodePrivate(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                  std::uint32_t* consumed, Z_PKEY** key) {
    int rc = checkPrivateKey(ctx, type, length, data, key, Z_PKEY_DH);
    if (rc != 0) return rc;
    rc = zi_pkey_offer_pkcs8(ctx, type, length, data, consumed, key);
    if (rc == Z_ERR_PARTIAL_KEY) return rc;
    // The two programs are tried before the decoder function, which is reached only when both have
    // failed.
    return decodeFirst(ctx, *key, Z_PKEY_DH, length, data, consumed,
                       {zi_tmpl_program_dh_private_key2(), zi_tmpl_program_dh_private_key(), Form(zi_dh_tmpl_decode)});
}

// The low bits of an item's mask name the key type and the high bits the form; each row of kItems
// combines one of each. DSA in its own form is 0x4 | 0x10000 = 0x10004, and as
// SubjectPublicKeyInfo 0x4 | 0x80000 = 0x80004.
constexpr std::uint64_t kDsaBit = 0x4;
constexpr std::uint64_t kDsaParamsBit = 0x8;
constexpr std::uint64_t kDhBit = 0x10;
constexpr std::uint64_t kOwnForm = 0x10000;
constexpr std::uint64_t kSpkiForm = 0x80000;

// Erases the function's signature, so whoever calls the slot must cast it back to the exact type.
// The operation decides which that is: decoders under ZI_PKEY_OP_DECODE take Z_PKEY*, those under
// ZI_PKEY_OP_DECODE_PRIVATE take Z_PKEY**.
template <typename Fn>
constexpr ZI_PKEY_MODULE module(Fn fn) {
    return {nullptr, reinterpret_cast<ZI_SLOT>(fn)};
}

// These are named objects and not temporaries because kItems stores their addresses; they must
// live as long as the table.
const ZI_PKEY_MODULE kDsaEncodePublic = module(dsaEncodePublic);
const ZI_PKEY_MODULE kDsaEncodeSpki = module(dsaEncodeSpki);
const ZI_PKEY_MODULE kDsaEncodePrivate = module(dsaEncodePrivate);
const ZI_PKEY_MODULE kDsaDecodePublic = module(dsaDecodePublic);
const ZI_PKEY_MODULE kDsaDecodeSpki = module(dsaDecodeSpki);
const ZI_PKEY_MODULE kDsaDecodePrivate = module(dsaDecodePrivate);
const ZI_PKEY_MODULE kDsaParamsEncode = module(dsaParamsEncode);
const ZI_PKEY_MODULE kDsaParamsDecode = module(dsaParamsDecode);
const ZI_PKEY_MODULE kDhEncodePublic = module(dhEncodePublic);
const ZI_PKEY_MODULE kDhEncodePrivate = module(dhEncodePrivate);
const ZI_PKEY_MODULE kDhDecodePublic = module(dhDecodePublic);
const ZI_PKEY_MODULE kDhDecodePrivate = module(dhDecodePrivate);

#define ZI_ITEM(op, bits, data) {ZI_RES_PKEY, op, bits, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &data}
// An operation and its mask must be paired with a function of the matching signature, which the
// compiler cannot check after the cast. DSA parameters appear only under ENCODE and
// DECODE_PRIVATE, so they have no public entry.
const Z_RES_ITEM kItems[] = {
    ZI_ITEM(ZI_PKEY_OP_ENCODE_PUBLIC, kDsaBit | kOwnForm, kDsaEncodePublic),
    ZI_ITEM(ZI_PKEY_OP_ENCODE_PUBLIC, kDsaBit | kSpkiForm, kDsaEncodeSpki),
    ZI_ITEM(ZI_PKEY_OP_ENCODE_PUBLIC, kDhBit | kOwnForm, kDhEncodePublic),
    ZI_ITEM(ZI_PKEY_OP_ENCODE, kDsaBit | kOwnForm, kDsaEncodePrivate),
    ZI_ITEM(ZI_PKEY_OP_ENCODE, kDsaParamsBit | kOwnForm, kDsaParamsEncode),
    ZI_ITEM(ZI_PKEY_OP_ENCODE, kDhBit | kOwnForm, kDhEncodePrivate),
    ZI_ITEM(ZI_PKEY_OP_DECODE, kDsaBit | kOwnForm, kDsaDecodePublic),
    ZI_ITEM(ZI_PKEY_OP_DECODE, kDsaBit | kSpkiForm, kDsaDecodeSpki),
    ZI_ITEM(ZI_PKEY_OP_DECODE, kDhBit | kOwnForm, kDhDecodePublic),
    ZI_ITEM(ZI_PKEY_OP_DECODE_PRIVATE, kDsaBit | kOwnForm, kDsaDecodePrivate),
    ZI_ITEM(ZI_PKEY_OP_DECODE_PRIVATE, kDsaParamsBit | kOwnForm, kDsaParamsDecode),
    ZI_ITEM(ZI_PKEY_OP_DECODE_PRIVATE, kDhBit | kOwnForm, kDhDecodePrivate),
};
#undef ZI_ITEM

}  // namespace

// Meant for counting up from 0 until null comes back. With twelve rows, index 11 gives the last
// item and 12 gives null, as does a negative index.
const Z_RES_ITEM* zi_pkey_dsa_dh_codec_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}
