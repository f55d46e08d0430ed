// The RSA items of the software provider: for each RSA algorithm the node chains of its two
// modes (top node first), its algorithm descriptor and its items, one per operation bit.
//
// A private-key chain always runs through the blinding node before the private core, the OAEP
// decryption of RSA_OAEP included: the time of a private operation then tells nothing of the
// input it was given.

#include "rsa_op.h"

#include "kernel/pk/padding/rsa_pad_nodes.h"
#include "kernel/pk/rsa_nodes.h"
#include "provider/item_data.h"
#include "provider/ops/op_records.h"
#include "rsa_op_chains.h"
#include "sig_digest_items.h"
#include "dispatch/providers.h"
#include "z_alg.h"

#include <iterator>

namespace {

// ---- chains ------------------------------------------------------------------------------------

#define ZI_RSA_CHAIN(name, ...)                                               \
    const ZI_PK_METHOD_FN* name() {                                           \
        static const ZI_PK_METHOD_FN kList[] = {__VA_ARGS__, nullptr};        \
        return kList;                                                         \
    }

// The chain lists hold functions, not method records, so these three wrappers give the kernel's
// getters the ZI_PK_METHOD_FN shape. Defining a list calls none of them; a method record is
// fetched only when an entry is called.
const Z_PK_METHOD* blinding() { return zi_pk_rsa_blinding_method(); }
const Z_PK_METHOD* publicCore() { return zi_pk_rsa_core_public_method(); }
const Z_PK_METHOD* privateCore() { return zi_pk_rsa_core_private_method(); }

// Each line defines a function that returns one static list, closed by nullptr. A padding node
// must be the same on both sides of an exchange: type 2 serves pkcs1Encrypt and pkcs1Decrypt, type
// 1 serves the private-encrypt, signing and public-decrypt side. Read top down, pkcs1Sign runs
// digest info, type 1 padding, blinding, private core, and pkcs1Verify keeps the first two nodes
// but ends in the public core without blinding.
ZI_RSA_CHAIN(pkcs1Encrypt, zi_rsa_node_pkcs1_type2, publicCore)
ZI_RSA_CHAIN(pkcs1PublicDecrypt, zi_rsa_node_pkcs1_type1, publicCore)
ZI_RSA_CHAIN(pkcs1PrivateEncrypt, zi_rsa_node_pkcs1_type1, blinding, privateCore)
ZI_RSA_CHAIN(pkcs1Decrypt, zi_rsa_node_pkcs1_type2, blinding, privateCore)
ZI_RSA_CHAIN(pkcs1Sign, zi_rsa_node_digest_info, zi_rsa_node_pkcs1_type1, blinding, privateCore)
ZI_RSA_CHAIN(pkcs1Verify, zi_rsa_node_digest_info, zi_rsa_node_pkcs1_type1, publicCore)
ZI_RSA_CHAIN(pkcs1RawVerify, zi_rsa_node_raw_verify, zi_rsa_node_pkcs1_type1, publicCore)
ZI_RSA_CHAIN(rawPublic, zi_rsa_node_raw, publicCore)
ZI_RSA_CHAIN(rawPrivate, zi_rsa_node_raw, blinding, privateCore)
ZI_RSA_CHAIN(rawVerify, zi_rsa_node_raw_verify, zi_rsa_node_raw, publicCore)
ZI_RSA_CHAIN(x931Sign, zi_rsa_node_x931, blinding, privateCore)
ZI_RSA_CHAIN(x931Verify, zi_rsa_node_x931, publicCore)
ZI_RSA_CHAIN(pssSign, zi_rsa_node_pss, blinding, privateCore)
ZI_RSA_CHAIN(pssVerify, zi_rsa_node_pss, publicCore)
ZI_RSA_CHAIN(oaepEncrypt, zi_rsa_node_oaep, publicCore)
ZI_RSA_CHAIN(oaepDecrypt, zi_rsa_node_oaep, blinding, privateCore)

#undef ZI_RSA_CHAIN

// ---- descriptors ----------------------------------------------------------------------------------

constexpr std::uint32_t kPad = ZI_RSA_OPTION_LEFT_PAD;
// kSsl is what separates the SSL descriptors from the plain PKCS1 ones, whose chains they reuse.
constexpr std::uint32_t kSsl = ZI_RSA_OPTION_SSL;
// Objects at namespace scope in one file are initialised from top to bottom. These pointers
// therefore have to stand above the descriptors that copy them, and the descriptors above the item
// data that reads their impl field.
const ZI_CR_IMPL* const kCipherPublic = &zi_rsa_cipher_public_impl.base;
const ZI_CR_IMPL* const kCipherPrivate = &zi_rsa_cipher_private_impl.base;
const ZI_CR_IMPL* const kSignPublic = &zi_rsa_signature_public_impl.base;
const ZI_CR_IMPL* const kSignPrivate = &zi_rsa_signature_private_impl.base;

// Asymmetric ciphers: mode 1 encrypts, mode 2 decrypts, with the key in the record's direction.
const Z_PK_ALG_DESC kPkcs1Public = {kCipherPublic, pkcs1Encrypt, pkcs1PublicDecrypt, 0, zi_rsa_add_cipher_handlers, nullptr, {0, 0}};
// With the private key, mode 1 is a private encrypt under type 1 padding and mode 2 the decryption
// of a type 2 block, so this record is the counterpart of kPkcs1Public with the modes crossed:
// what its mode 1 makes, the public mode 2 opens.
const Z_PK_ALG_DESC kPkcs1Private = {kCipherPrivate, pkcs1PrivateEncrypt, pkcs1Decrypt, 0, zi_rsa_add_cipher_handlers, nullptr, {0, 0}};
// A nullptr chain marks a mode the algorithm does not have. SSL padding is offered for public
// encryption and private decryption alone, and kItems lists just those two operation bits for it.
const Z_PK_ALG_DESC kSslPublic = {kCipherPublic, pkcs1Encrypt, nullptr, kSsl, zi_rsa_add_cipher_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kSslPrivate = {kCipherPrivate, nullptr, pkcs1Decrypt, kSsl, zi_rsa_add_cipher_handlers, nullptr, {0, 0}};
// Both modes name the same chain, because unpadded RSA is a single exponentiation with the given
// key whichever way it is called. The raw ciphers are the only descriptors with kPad; the raw
// signing descriptor shares rawPrivate but passes 0.
const Z_PK_ALG_DESC kRawCipherPublic = {kCipherPublic, rawPublic, rawPublic, kPad, zi_rsa_add_cipher_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kRawCipherPrivate = {kCipherPrivate, rawPrivate, rawPrivate, kPad, zi_rsa_add_cipher_handlers, nullptr, {0, 0}};
// The setup function goes together with the two digest ids after it; a descriptor without a setup
// function has zeros there. This SHA-1 pair belongs to Z_ALG_RSA_PKCS1_OAEP.
const Z_PK_ALG_DESC kOaepPublic = {kCipherPublic, oaepEncrypt, nullptr, 0, zi_rsa_add_cipher_handlers, zi_rsa_oaep_setup, {Z_ALG_SHA1, Z_ALG_SHA1}};
const Z_PK_ALG_DESC kOaepPrivate = {kCipherPrivate, nullptr, oaepDecrypt, 0, zi_rsa_add_cipher_handlers, zi_rsa_oaep_setup, {Z_ALG_SHA1, Z_ALG_SHA1}};
// The chains and handlers are those of the SHA-1 pair, and only the digest ids differ. This pair
// is served under Z_ALG_RSA_OAEP, so exchanging the two in kItems would still compile but change
// the digests of both algorithms.
const Z_PK_ALG_DESC kOaep256Public = {kCipherPublic, oaepEncrypt, nullptr, 0, zi_rsa_add_cipher_handlers, zi_rsa_oaep_setup, {Z_ALG_SHA256, Z_ALG_SHA256}};
const Z_PK_ALG_DESC kOaep256Private = {kCipherPrivate, nullptr, oaepDecrypt, 0, zi_rsa_add_cipher_handlers, zi_rsa_oaep_setup, {Z_ALG_SHA256, Z_ALG_SHA256}};

// Signatures: mode 1 signs with the private key, mode 2 verifies with the public one.
const Z_PK_ALG_DESC kSignRawPrivate = {kSignPrivate, rawPrivate, nullptr, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
// Verification is not simply rawPublic: rawVerify has zi_rsa_node_raw_verify on top of the same
// two nodes, while kRawCipherPublic runs without it.
const Z_PK_ALG_DESC kSignRawPublic = {kSignPublic, nullptr, rawVerify, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kSignPkcs1Private = {kSignPrivate, pkcs1Sign, nullptr, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kSignPkcs1Public = {kSignPublic, nullptr, pkcs1Verify, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
// Signing for the raw PKCS1 scheme is the private-encrypt chain, which is pkcs1Sign without the
// digest-info node. Its verifying side has to leave that node out too, so pkcs1RawVerify has the
// raw-verify node in its place. Pairing one scheme's signing chain with the other's verifying
// chain would compare differently built blocks.
const Z_PK_ALG_DESC kSignPkcs1RawPrivate = {kSignPrivate, pkcs1PrivateEncrypt, nullptr, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kSignPkcs1RawPublic = {kSignPublic, nullptr, pkcs1RawVerify, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kSignX931Private = {kSignPrivate, x931Sign, nullptr, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kSignX931Public = {kSignPublic, nullptr, x931Verify, 0, zi_rsa_add_signature_handlers, nullptr, {0, 0}};

// Makes the signing and the verifying descriptor of one PSS algorithm and puts the digest into
// both id slots. For example, (kPss256, Z_ALG_SHA256) yields kPss256Private with pssSign in mode 1
// and kPss256Public with pssVerify in mode 2. PSS has its own handler function, not the one the
// other signature schemes share.
#define ZI_RSA_PSS_PAIR(name, digest)                                                                                    \
    const Z_PK_ALG_DESC name##Private = {kSignPrivate, pssSign, nullptr, 0, zi_rsa_add_pss_handlers, zi_rsa_pss_setup, {digest, digest}}; \
    const Z_PK_ALG_DESC name##Public = {kSignPublic, nullptr, pssVerify, 0, zi_rsa_add_pss_handlers, zi_rsa_pss_setup, {digest, digest}};
ZI_RSA_PSS_PAIR(kPss256, Z_ALG_SHA256)
ZI_RSA_PSS_PAIR(kPss1, Z_ALG_SHA1)
ZI_RSA_PSS_PAIR(kPss384, Z_ALG_SHA384)
ZI_RSA_PSS_PAIR(kPss512, Z_ALG_SHA512)
ZI_RSA_PSS_PAIR(kPss224, Z_ALG_SHA224)
#undef ZI_RSA_PSS_PAIR

// ---- items ---------------------------------------------------------------------------------------

constexpr std::uint64_t kPrivateDecrypt = 0x4000, kPrivateEncrypt = 0x2000, kPublicEncrypt = 0x800,
                        kPublicDecrypt = 0x1000, kSignBit = 0x2, kVerifyBit = 0x4;

// The implementation pointer is taken from the descriptor, so the two cannot disagree. One data
// record may back several items: dPkcs1Private stands behind both the private-decrypt and the
// private-encrypt item.
#define ZI_RSA_DATA(name, desc) const ZI_PROV_ITEM_DATA name = {(desc).impl, &(desc)};
ZI_RSA_DATA(dPkcs1Public, kPkcs1Public)
ZI_RSA_DATA(dPkcs1Private, kPkcs1Private)
ZI_RSA_DATA(dSslPublic, kSslPublic)
ZI_RSA_DATA(dSslPrivate, kSslPrivate)
ZI_RSA_DATA(dRawPublic, kRawCipherPublic)
ZI_RSA_DATA(dRawPrivate, kRawCipherPrivate)
ZI_RSA_DATA(dOaepPublic, kOaepPublic)
ZI_RSA_DATA(dOaepPrivate, kOaepPrivate)
ZI_RSA_DATA(dOaep256Public, kOaep256Public)
ZI_RSA_DATA(dOaep256Private, kOaep256Private)
ZI_RSA_DATA(dSignRawPrivate, kSignRawPrivate)
ZI_RSA_DATA(dSignRawPublic, kSignRawPublic)
ZI_RSA_DATA(dSignPkcs1Private, kSignPkcs1Private)
ZI_RSA_DATA(dSignPkcs1Public, kSignPkcs1Public)
ZI_RSA_DATA(dSignPkcs1RawPrivate, kSignPkcs1RawPrivate)
ZI_RSA_DATA(dSignPkcs1RawPublic, kSignPkcs1RawPublic)
ZI_RSA_DATA(dSignX931Private, kSignX931Private)
ZI_RSA_DATA(dSignX931Public, kSignX931Public)
ZI_RSA_DATA(dPss256Private, kPss256Private)
ZI_RSA_DATA(dPss256Public, kPss256Public)
ZI_RSA_DATA(dPss1Private, kPss1Private)
ZI_RSA_DATA(dPss1Public, kPss1Public)
ZI_RSA_DATA(dPss384Private, kPss384Private)
ZI_RSA_DATA(dPss384Public, kPss384Public)
ZI_RSA_DATA(dPss512Private, kPss512Private)
ZI_RSA_DATA(dPss512Public, kPss512Public)
ZI_RSA_DATA(dPss224Private, kPss224Private)
ZI_RSA_DATA(dPss224Public, kPss224Public)
#undef ZI_RSA_DATA

constexpr Z_RES_ITEM item(std::int32_t id, std::uint64_t flags, const ZI_PROV_ITEM_DATA* data) {
    // The getter has to fit the data it will be handed. zi_prov_get_pkey goes with data that
    // points to a Z_PK_ALG_DESC; the pair items point to a ZI_PROV_SIG_DIGEST_DATA and carry
    // zi_prov_get_sig_digest.
    return {ZI_RES_CR_IMPL, id, flags, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, data};
}

// The digest-with-signature pairs over the RSA schemes: the digest object goes to the signature.
constexpr ZI_PROV_SIG_DIGEST_DATA pair(std::int32_t digest, std::int32_t signature, std::int32_t combined) {
    // With this option the digest-with-signature object hands its digest object to the signature
    // object on every init, after the key has been set.
    return {digest, signature, ZI_PROV_SIG_GIVES_DIGEST, combined};
}
// The position in this table is the index given to pairItem: counting from 0, entry 5 is SHA-256
// with RSA_PKCS1, so pairItem(5) offers Z_ALG_SHA256_RSA. kItems names the indices 0 to 16 by
// hand, so a new pair is offered only when its pairItem call is added there as well.
constexpr ZI_PROV_SIG_DIGEST_DATA kPairs[] = {
    pair(Z_ALG_MD2, Z_ALG_RSA_PKCS1, Z_ALG_MD2_RSA),
    pair(Z_ALG_MD5, Z_ALG_RSA_PKCS1, Z_ALG_MD5_RSA),
    pair(Z_ALG_SHA1, Z_ALG_RSA_PKCS1, Z_ALG_SHA1_RSA),
    pair(Z_ALG_SHA1, Z_ALG_RSA_PKCS1_RAW, Z_ALG_SHA1_RSA_RAW),
    pair(Z_ALG_SHA224, Z_ALG_RSA_PKCS1, Z_ALG_SHA224_RSA),
    pair(Z_ALG_SHA256, Z_ALG_RSA_PKCS1, Z_ALG_SHA256_RSA),
    pair(Z_ALG_SHA384, Z_ALG_RSA_PKCS1, Z_ALG_SHA384_RSA),
    pair(Z_ALG_SHA512, Z_ALG_RSA_PKCS1, Z_ALG_SHA512_RSA),
    pair(Z_ALG_SHA1, Z_ALG_RSA_PSS_SHA1, Z_ALG_SHA1_RSA_PSS),
    pair(Z_ALG_SHA1, Z_ALG_RSA_X931, Z_ALG_SHA1_RSA_X931),
    pair(Z_ALG_SHA256, Z_ALG_RSA_PSS, Z_ALG_SHA256_RSA_PSS),
    pair(Z_ALG_SHA384, Z_ALG_RSA_PSS_SHA384, Z_ALG_SHA384_RSA_PSS),
    pair(Z_ALG_SHA512, Z_ALG_RSA_PSS_SHA512, Z_ALG_SHA512_RSA_PSS),
    pair(Z_ALG_SHA224, Z_ALG_RSA_PSS_SHA224, Z_ALG_SHA224_RSA_PSS),
    pair(Z_ALG_SHA256, Z_ALG_RSA_X931, Z_ALG_SHA256_RSA_X931),
    pair(Z_ALG_SHA384, Z_ALG_RSA_X931, Z_ALG_SHA384_RSA_X931),
    pair(Z_ALG_SHA512, Z_ALG_RSA_X931, Z_ALG_SHA512_RSA_X931),
};
// A pair becomes one item whose flags 0x6 are kSignBit and kVerifyBit together, where a bare
// scheme needs two items because its two directions use different descriptors.
Z_RES_ITEM pairItem(int i) { return zi::prov::SigDigestItems<kPairs>::item(static_cast<std::size_t>(i)); }

// An algorithm id may occur several times, Z_ALG_RSA six times, and the operation bit tells its
// items apart. The bit must fit the data: a public bit or verifying needs a public descriptor, a
// private bit or signing a private one, and the chain of that mode must not be nullptr.
const Z_RES_ITEM kItems[] = {
    // kind 1, asymmetric ciphers
    item(Z_ALG_RSA, kPrivateDecrypt, &dRawPrivate),
    item(Z_ALG_RSA, kPrivateEncrypt, &dRawPrivate),
    item(Z_ALG_RSA, kPublicEncrypt, &dRawPublic),
    item(Z_ALG_RSA, kPublicDecrypt, &dRawPublic),
    item(Z_ALG_RSA_PKCS1_OAEP, kPublicEncrypt, &dOaepPublic),
    item(Z_ALG_RSA_PKCS1_OAEP, kPrivateDecrypt, &dOaepPrivate),
    item(Z_ALG_RSA_OAEP, kPublicEncrypt, &dOaep256Public),
    item(Z_ALG_RSA_OAEP, kPrivateDecrypt, &dOaep256Private),
    item(Z_ALG_RSA_PKCS1_SSL, kPublicEncrypt, &dSslPublic),
    item(Z_ALG_RSA_PKCS1_SSL, kPrivateDecrypt, &dSslPrivate),
    item(Z_ALG_RSA_PKCS1, kPrivateDecrypt, &dPkcs1Private),
    item(Z_ALG_RSA_PKCS1, kPrivateEncrypt, &dPkcs1Private),
    item(Z_ALG_RSA_PKCS1, kPublicEncrypt, &dPkcs1Public),
    item(Z_ALG_RSA_PKCS1, kPublicDecrypt, &dPkcs1Public),
    // kind 6, the bare signature schemes: one item for signing, one for verifying
    item(Z_ALG_RSA, kSignBit, &dSignRawPrivate),
    item(Z_ALG_RSA, kVerifyBit, &dSignRawPublic),
    item(Z_ALG_RSA_PKCS1, kSignBit, &dSignPkcs1Private),
    item(Z_ALG_RSA_PKCS1, kVerifyBit, &dSignPkcs1Public),
    item(Z_ALG_RSA_PKCS1_RAW, kSignBit, &dSignPkcs1RawPrivate),
    item(Z_ALG_RSA_PKCS1_RAW, kVerifyBit, &dSignPkcs1RawPublic),
    item(Z_ALG_RSA_X931, kSignBit, &dSignX931Private),
    item(Z_ALG_RSA_X931, kVerifyBit, &dSignX931Public),
    item(Z_ALG_RSA_PSS, kSignBit, &dPss256Private),
    item(Z_ALG_RSA_PSS, kVerifyBit, &dPss256Public),
    item(Z_ALG_RSA_PSS_SHA1, kSignBit, &dPss1Private),
    item(Z_ALG_RSA_PSS_SHA1, kVerifyBit, &dPss1Public),
    item(Z_ALG_RSA_PSS_SHA384, kSignBit, &dPss384Private),
    item(Z_ALG_RSA_PSS_SHA384, kVerifyBit, &dPss384Public),
    item(Z_ALG_RSA_PSS_SHA512, kSignBit, &dPss512Private),
    item(Z_ALG_RSA_PSS_SHA512, kVerifyBit, &dPss512Public),
    item(Z_ALG_RSA_PSS_SHA224, kSignBit, &dPss224Private),
    item(Z_ALG_RSA_PSS_SHA224, kVerifyBit, &dPss224Public),
    // kind 6, the combined RSA algorithms
    pairItem(0), pairItem(1), pairItem(2), pairItem(3), pairItem(4), pairItem(5), pairItem(6), pairItem(7),
    pairItem(8), pairItem(9), pairItem(10), pairItem(11), pairItem(12), pairItem(13), pairItem(14), pairItem(15),
    pairItem(16),
};

// The key-pair generation items are defined elsewhere and fetched by index, so their number has to
// be stated here.
constexpr std::size_t kKeygenItems = 4;
// The table holds 14 cipher items, 18 bare signature items and 17 pairs, 49 in all; with the 4
// key-generation items the constant must be 53. A new item therefore needs the constant raised, or
// the build stops here.
static_assert(std::size(kItems) + kKeygenItems == ZI_PROV_RSA_ITEM_COUNT, "ZI_PROV_RSA_ITEM_COUNT counts the RSA items");

}  // namespace

// Returns one shared list of item pointers, ended by a null pointer. It is built on the first
// call, and the language guarantees that concurrent first calls build it once. The caller does not
// own it.
const Z_RES_ITEM* const* zi_prov_rsa_items() {
    static const Z_RES_ITEM* const* const list = [] {
        // The array is static because the returned pointer outlives the lambda. The one slot
        // beyond the count is never written and stays null from the initialiser, which is what
        // ends the list.
        static const Z_RES_ITEM* pointers[ZI_PROV_RSA_ITEM_COUNT + 1] = {};
        // With 49 table items the first loop fills slots 0 to 48, the second 49 to 52, and slot 53
        // remains null.
        for (std::size_t i = 0; i < std::size(kItems); ++i) pointers[i] = &kItems[i];
        // Kind 8, key-pair generation.
        for (std::size_t i = 0; i < kKeygenItems; ++i) pointers[std::size(kItems) + i] = zi_prov_rsa_keygen_item(static_cast<int>(i));
        return pointers;
    }();
    return list;
}
