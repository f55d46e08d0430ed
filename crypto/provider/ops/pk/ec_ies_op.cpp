// The ECIES objects (kind 1): cofactor ECDH gives a shared secret whose x-coordinate the X9.63
// KDF turns into a masking key and a MAC key; the message is XORed with the key stream or
// enciphered in CBC mode with a zero IV, and an HMAC over the ciphertext and shared
// information 2 follows. Output: ephemeral point R || ciphertext || tag. Decryption checks
// the tag, in constant time, before it deciphers anything.

#include "ec_op.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "dispatch/providers.h"
#include "ecc/ecies_steps.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>

namespace {

// What an ECIES item says about its algorithm: the four parts it is built from.
struct EciesDescriptor {
    // attach creates the agreement, KDF and cipher objects from these ids; the MAC id is not used
    // until init.
    std::int32_t agreement;
    std::int32_t cipher;  // 0: XOR with the key stream
    std::int32_t mac;
    std::int32_t kdf;
};

constexpr std::int32_t kSharedInfo1 = 40207, kSharedInfo2 = 40208;
constexpr std::int32_t kExpansion = 40206;
// A second id for the random object: setInfo passes it to the agreement object as
// ZI_EC_OP_RANDOM_OBJECT.
constexpr std::int32_t kRandomSetting = 49006;
// Creation flag for the MAC object alone; the other parts are created with 0.
constexpr std::int32_t kMacRole = 128;
constexpr std::int32_t kKeyBits = 2007;
constexpr std::int32_t kPublicPoint = 2027;
// Reason notes of the object (library ZI_OP_LIBRARY).
constexpr std::int32_t kPlaceNew = 1;
constexpr std::int32_t kReasonPartCreate = 1001;

// Lives from attach to detach. It owns the key duplicate, the part objects and the two shared
// information copies.
struct EciesState {
    const EciesDescriptor* descriptor;
    Z_PKEY* key;  // the object's own duplicate
    // Its key member repeats the pointer held in key and owns nothing: init sets the two together
    // and detach frees only the one above.
    ZI_ECIES_CTX steps;
};

// Only detach tests the result for null. The other methods use it directly, so they need an attach
// that succeeded.
EciesState* stateOf(const Z_CR* object) { return static_cast<EciesState*>(object->implState); }

// Given to the step functions as their report callback. The failing part's error is copied to the
// owner first, then the owner's own reason is noted; a null failing object leaves just the note.
void reportPart(Z_CR* owner, Z_CR* failing, std::int32_t reason) {
    if (failing != nullptr) static_cast<void>(owner->method->control(owner, Z_CR_CTRL_COPY_ERROR, 0, failing));
    zi_op_note(owner, reason, 0);
}

// Wipes before freeing and then zeroes the descriptor, so a second call on the same item finds no
// data and does nothing.
void releaseInfo(Z_MEM* mem, Z_DATA* info) {
    if (info->data != nullptr) zi_mem_free_wipe(mem, info->data, info->length);
    *info = {};
}

// Creates a part in the object's own context and memory. On failure the reason is noted on the
// object and an error returned, so callers need only pass the code on.
[[nodiscard]] int makePart(Z_CR* object, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, Z_CR** out) {
    const int rc = Z_CR_new_mem(object->ctx, object->mem, kind, algorithm, flags, out);
    return rc != 0 ? zi_op_fail(object, kReasonPartCreate, kPlaceNew, rc) : 0;
}

// Also the clean-up path of an attach that failed halfway, so it has to cope with a state in which
// only some of the parts exist. An object without a state returns 0.
[[nodiscard]] int detach(Z_CR* object) {
    EciesState* s = stateOf(object);
    if (s == nullptr) return 0;
    Z_PKEY_free(s->key);
    Z_CR_free(s->steps.agree);
    Z_CR_free(s->steps.kdf);
    Z_CR_free(s->steps.cipher);
    Z_CR_free(s->steps.mac);
    releaseInfo(object->mem, &s->steps.sharedInfo1);
    releaseInfo(object->mem, &s->steps.sharedInfo2);
    // Comes last because the pointers released above are stored in this block; the size has to
    // match the one attach allocated.
    zi_op_state_free(object, sizeof(EciesState));
    return 0;
}

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* extra = nullptr;
    int rc = zi_op_item_extra(item, &extra);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_op_state_new(object, sizeof(EciesState), &block);
    if (rc != 0) return rc;
    EciesState* s = stateOf(object);
    // The descriptor is only pointed to, so it must outlive the object; those in this file are
    // constants with static lifetime.
    s->descriptor = static_cast<const EciesDescriptor*>(extra);
    s->steps.owner = object;
    s->steps.report = reportPart;
    s->steps.mem = object->mem;
    // A call that succeeds but yields a null library context counts as a failure too.
    if (Z_CR_CTX_get_info(object->ctx, Z_CR_CTX_INFO_LIB_CTX, &s->steps.lib) != 0 || s->steps.lib == nullptr) {
        rc = Z_ERR_FAILED;
    }
    if (rc == 0) rc = makePart(object, Z_CR_KIND_KAGREE, s->descriptor->agreement, 0, &s->steps.agree);
    if (rc == 0) rc = makePart(object, Z_CR_KIND_KDF, s->descriptor->kdf, 0, &s->steps.kdf);
    // XOR mode has no cipher object. encrypt and decrypt recognise the mode by the null pointer
    // left in steps.cipher, not by looking at the descriptor again.
    if (rc == 0 && s->descriptor->cipher != 0) {
        rc = makePart(object, Z_CR_KIND_CIPHER, s->descriptor->cipher, 0, &s->steps.cipher);
    }
    // The first failure skips the remaining parts, and detach then releases whatever was already
    // made along with the state.
    if (rc != 0) static_cast<void>(detach(object));
    return rc;
}

// The direction is ignored: the same duplicate and parts serve both ways, and whether a private
// value is there shows only when decrypt needs it.
[[nodiscard]] int init(Z_CR* object, Z_PKEY* key, std::int32_t) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    EciesState* s = stateOf(object);
    Z_PKEY* copy = nullptr;
    // The new key is duplicated before the old one is freed, so if this fails the object keeps
    // working with its earlier key.
    int rc = Z_PKEY_dup(key, object->mem, 0, &copy);
    if (rc != 0) return rc;
    Z_PKEY_free(s->key);
    s->key = copy;
    s->steps.key = copy;
    // Made by the first init and kept for later ones. encrypt and decrypt require it as well as
    // the key, so a failure here leaves them reporting a missing init.
    if (s->steps.mac == nullptr) rc = makePart(object, Z_CR_KIND_MAC, s->descriptor->mac, kMacRole, &s->steps.mac);
    return rc;
}

// Derived bytes and the shared secret, wiped and freed whatever happens.
class SecretBytes {
public:
    // A constructor cannot return a status, so a failed allocation, like a length of 0, leaves
    // item_ empty and shows in ok().
    SecretBytes(Z_MEM* mem, std::uint32_t length) : block_(mem, ZiMemBlock::Contents::Secret) {
        if (length != 0 && block_.allocate(length) == ZI_ST_OK) item_ = {length, block_.get<std::uint8_t>()};
    }
    bool ok() const { return item_.data != nullptr; }
    Z_DATA* item() { return &item_; }
    // A view into the block without a bounds check: from + length must stay within the allocated
    // size, and the view must not outlive this object.
    Z_DATA slice(std::uint32_t from, std::uint32_t length) const { return {length, item_.data + from}; }

private:
    ZiMemBlock block_;
    Z_DATA item_{};
};

// A point of 65 bytes, 32 of ciphertext and a tag of 32 make 129.
std::uint32_t total(const ZI_ECIES_SIZES& sizes) {
    return static_cast<std::uint32_t>(sizes.pointLength + sizes.cipherLength + sizes.tagLength);
}

// Z from the agreement, then K + T derived bytes from it.
[[nodiscard]] int deriveKeys(EciesState* s, const Z_DATA& peer, Z_DATA* ephemeral, SecretBytes* keys) {
    std::int32_t bits = 0;
    if (int rc = Z_PKEY_get_info(s->key, kKeyBits, &bits)) return rc;
    // The shared secret is one field element, rounded up to bytes: 521 bits give 528 / 8 = 66. It
    // is local, so it is gone once the keys have been derived.
    SecretBytes secret(s->steps.mem, static_cast<std::uint32_t>(bits + 7) / 8);
    // Testing keys here spares both callers the check; a failed allocation stops before the
    // agreement runs.
    if (!secret.ok() || !keys->ok()) return Z_ERR_ALLOC_FAILURE;
    int rc = zi_ecies_agree(&s->steps, &peer, ephemeral, secret.item());
    if (rc == 0) rc = zi_ecies_kdf(&s->steps, secret.item(), keys->item());
    return rc;
}

[[nodiscard]] int encrypt(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                          const std::uint8_t* in, std::uint32_t inLength) {
    EciesState* s = stateOf(object);
    // A null message is accepted when its length is 0, so an empty message can be encrypted.
    if (outLength == nullptr || (in == nullptr && inLength != 0)) return Z_ERR_NULL_ARG;
    if (s->key == nullptr || s->steps.mac == nullptr) return Z_ERR_INIT_NOT_CALLED;
    ZI_ECIES_SIZES sizes{};
    // The last argument tells how to read inLength: true for a message about to be encrypted,
    // false in decrypt, where it is the length of point, ciphertext and tag together.
    if (int rc = zi_ecies_sizes(&s->steps, inLength, &sizes, true)) return rc;
    if (out == nullptr) {
        *outLength = total(sizes);
        return 0;
    }
    if (capacity < total(sizes)) return Z_ERR_BUFFER_TOO_SMALL;
    Z_DATA recipient{};
    if (int rc = Z_PKEY_get_info(s->key, kPublicPoint, &recipient)) return rc;
    const auto point = static_cast<std::uint32_t>(sizes.pointLength);
    const auto keyLength = static_cast<std::uint32_t>(sizes.keyLength);
    const auto tagLength = static_cast<std::uint32_t>(sizes.tagLength);
    SecretBytes keys(object->mem, keyLength + tagLength);
    // R is written straight to the start of the output; the ciphertext and the tag follow it there
    // without an intermediate copy.
    Z_DATA ephemeral{point, out};
    int rc = deriveKeys(s, recipient, &ephemeral, &keys);
    Z_DATA message{inLength, const_cast<std::uint8_t*>(in)};
    Z_DATA ciphertext{static_cast<std::uint32_t>(sizes.cipherLength), out + point};
    // The masking key comes first in the derived bytes and the MAC key, as long as the tag,
    // follows. With keyLength 16 and tagLength 32 the KDF yields 48 bytes: 0 to 15 mask, 16 to 47
    // authenticate.
    const Z_DATA maskKey = keys.slice(0, keyLength), macKey = keys.slice(keyLength, tagLength);
    if (rc == 0) rc = zi_ecies_encrypt_data(&s->steps, &maskKey, &message, &ciphertext, s->steps.cipher == nullptr);
    // The tag's position and the total reported to the caller both rest on the predicted length,
    // so a different result is an error.
    if (rc == 0 && ciphertext.length != static_cast<std::uint32_t>(sizes.cipherLength)) rc = Z_ERR_FAILED;
    Z_DATA tag{tagLength, out + point + ciphertext.length};
    // Has to follow the encryption, since the tag covers the finished ciphertext.
    if (rc == 0) rc = zi_ecies_mac(&s->steps, &macKey, &ciphertext, &tag);
    if (rc != 0) {
        // Clears the whole buffer, not just the part written, so a failed call leaves no point or
        // ciphertext behind. *outLength is not changed.
        zi_mem_wipe(out, capacity);
        return rc;
    }
    *outLength = total(sizes);
    return 0;
}

[[nodiscard]] int decrypt(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                          const std::uint8_t* in, std::uint32_t inLength) {
    EciesState* s = stateOf(object);
    if (outLength == nullptr || in == nullptr) return Z_ERR_NULL_ARG;
    if (s->key == nullptr || s->steps.mac == nullptr) return Z_ERR_INIT_NOT_CALLED;
    ZI_ECIES_SIZES sizes{};
    if (int rc = zi_ecies_sizes(&s->steps, inLength, &sizes, false)) return rc;
    // The parts must add up to the input exactly. The offsets into the input used below depend on
    // this, and missing or trailing bytes are rejected here.
    if (total(sizes) != inLength) return Z_ERR_BAD_DATA;
    const auto point = static_cast<std::uint32_t>(sizes.pointLength);
    const auto cipherLength = static_cast<std::uint32_t>(sizes.cipherLength);
    const auto keyLength = static_cast<std::uint32_t>(sizes.keyLength);
    const auto tagLength = static_cast<std::uint32_t>(sizes.tagLength);
    // Reports the ciphertext length, which is an upper bound: removing CBC padding can make the
    // message shorter. The true length is known only after a real decryption.
    if (out == nullptr) {
        *outLength = cipherLength;
        return 0;
    }
    if (capacity < cipherLength) return Z_ERR_BUFFER_TOO_SMALL;
    SecretBytes keys(object->mem, keyLength + tagLength);
    SecretBytes tag(object->mem, tagLength);
    // deriveKeys checks only its own secret and the keys, so the tag's buffer needs its own test.
    if (!tag.ok()) return Z_ERR_ALLOC_FAILURE;
    const Z_DATA ephemeral{point, const_cast<std::uint8_t*>(in)};
    int rc = deriveKeys(s, ephemeral, nullptr, &keys);
    const Z_DATA ciphertext{cipherLength, const_cast<std::uint8_t*>(in) + point};
    const Z_DATA maskKey = keys.slice(0, keyLength), macKey = keys.slice(keyLength, tagLength);
    if (rc == 0) rc = zi_ecies_mac(&s->steps, &macKey, &ciphertext, tag.item());
    // The computed length is compared first, so that the byte comparison covers a complete tag. A
    // mismatch sets rc, and that keeps zi_ecies_decrypt_data from running.
    if (rc == 0 &&
        (tag.item()->length != tagLength || !zi_mem_equal_ct(tag.item()->data, in + point + cipherLength, tagLength))) {
        rc = Z_ERR_BAD_DATA;
    }
    // The length goes in as the room available and comes back as the number of message bytes,
    // which is what the caller is told.
    Z_DATA plain{capacity, out};
    if (rc == 0) rc = zi_ecies_decrypt_data(&s->steps, &maskKey, &ciphertext, &plain, s->steps.cipher == nullptr);
    if (rc != 0) {
        // A padding error shows up only after blocks have been deciphered, so the output is wiped
        // to keep those bytes from the caller.
        zi_mem_wipe(out, capacity);
        // Whatever the input made fail (its point, its tag, its blocks or their padding) is bad
        // data; a key without a private value and a lack of memory are not the input's.
        return rc == Z_ERR_ALLOC_FAILURE || rc == Z_ERR_NOT_FOUND ? rc : Z_ERR_BAD_DATA;
    }
    *outLength = plain.length;
    return 0;
}

// Null or empty values are refused, so shared information that has been set can be replaced but
// not cleared through setInfo.
[[nodiscard]] int copyInfo(Z_CR* object, const void* value, Z_DATA* into) {
    const auto* given = static_cast<const Z_DATA*>(value);
    if (given == nullptr || given->data == nullptr || given->length == 0) return Z_ERR_BAD_PARAMETER;
    void* block = nullptr;
    if (zi_mem_alloc(object->mem, given->length, &block) != 0) return Z_ERR_ALLOC_FAILURE;
    std::memcpy(block, given->data, given->length);
    // The old value goes only after the new copy is complete; a failed allocation therefore leaves
    // the earlier information in force.
    releaseInfo(object->mem, into);
    *into = {given->length, static_cast<std::uint8_t*>(block)};
    return 0;
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    EciesState* s = stateOf(object);
    switch (id) {
    case kSharedInfo1: return copyInfo(object, value, &s->steps.sharedInfo1);
    case kSharedInfo2: return copyInfo(object, value, &s->steps.sharedInfo2);
    case ZI_EC_OP_RANDOM_OBJECT:
    case ZI_EC_OP_BUILD_TABLE:
    // These belong to the agreement object, which exists from attach on, so they can be set before
    // init.
    case ZI_EC_OP_USE_TABLES: return Z_CR_set_info(s->steps.agree, id, value);
    case kRandomSetting: return Z_CR_set_info(s->steps.agree, ZI_EC_OP_RANDOM_OBJECT, value);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    EciesState* s = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_EC_OP_LENGTH:
    case kExpansion: {
        // Both answers depend on the key's size, so they need an init first; the table settings
        // further down do not.
        if (s->key == nullptr) return Z_ERR_INIT_NOT_CALLED;
        std::int32_t bits = 0;
        if (int rc = Z_PKEY_get_info(s->key, kKeyBits, &bits)) return rc;
        const std::int32_t element = (bits + 7) / 8;
        if (id == ZI_EC_OP_LENGTH) {
            *static_cast<std::int32_t*>(out) = element;
            return 0;
        }
        std::int32_t tag = 0;
        // The tag length is asked of the MAC object itself. For a 256-bit key and a tag of 32
        // bytes the expansion is 2 * 32 + 32 + 1 = 97; padding added to the ciphertext is not part
        // of it.
        if (s->steps.mac == nullptr || Z_CR_get_info(s->steps.mac, 44002, &tag) != 0) return Z_ERR_INIT_NOT_CALLED;
        *static_cast<std::int32_t*>(out) = 2 * element + tag + 1;
        return 0;
    }
    case kSharedInfo1:
    case kSharedInfo2: return 0;  // the copies are not handed out
    case ZI_EC_OP_BUILD_TABLE:
    case ZI_EC_OP_USE_TABLES: return Z_CR_get_info(s->steps.agree, id, out);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Each algorithm appears twice in the item table, once for each of these roles.
constexpr std::uint64_t kPublicEncrypt = 0x800, kPrivateDecrypt = 0x4000;

// Values follow the field order: agreement, cipher, MAC, KDF. In each of these descriptors the
// HMAC and the KDF use the same hash, so change them as a pair.
constexpr EciesDescriptor kAes128 = {Z_ALG_KE_ECDHC, Z_ALG_AES_128_CBC, Z_ALG_HMAC_SHA256, Z_ALG_KDF_X963_SHA256};
constexpr EciesDescriptor kAes192 = {Z_ALG_KE_ECDHC, Z_ALG_AES_192_CBC, Z_ALG_HMAC_SHA384, Z_ALG_KDF_X963_SHA384};
constexpr EciesDescriptor kAes256 = {Z_ALG_KE_ECDHC, Z_ALG_AES_256_CBC, Z_ALG_HMAC_SHA512, Z_ALG_KDF_X963_SHA512};
constexpr EciesDescriptor kDes3 = {Z_ALG_KE_ECDHC, Z_ALG_DES_EDE3_CBC, Z_ALG_HMAC_SHA224, Z_ALG_KDF_X963_SHA224};
// The 0 selects XOR with the key stream, so attach makes no cipher object.
constexpr EciesDescriptor kXor = {Z_ALG_KE_ECDHC, 0, Z_ALG_HMAC_SHA1, Z_ALG_KDF_X963_SHA1};

}  // namespace

// One method table serves all the ECIES algorithms; what differs between them is the descriptor
// that attach takes from the item.
const ZI_CR_ASYM_IMPL zi_ecies_impl = {
    {{1, Z_CR_KIND_ASYM}, attach, detach, nullptr, getInfo, setInfo}, init, encrypt, decrypt};

namespace {

// Pairs the shared methods with one descriptor. It stands below zi_ecies_impl because it takes
// that object's address.
const ZI_PROV_ITEM_DATA kAes128Data = {&zi_ecies_impl.base, &kAes128};
const ZI_PROV_ITEM_DATA kAes192Data = {&zi_ecies_impl.base, &kAes192};
const ZI_PROV_ITEM_DATA kAes256Data = {&zi_ecies_impl.base, &kAes256};
const ZI_PROV_ITEM_DATA kDes3Data = {&zi_ecies_impl.base, &kDes3};
const ZI_PROV_ITEM_DATA kXorData = {&zi_ecies_impl.base, &kXor};

// Fills in what the items have in common, leaving algorithm, role and descriptor to the table.
constexpr Z_RES_ITEM item(std::int32_t algorithm, std::uint64_t role, const ZI_PROV_ITEM_DATA* data) {
    return {ZI_RES_CR_IMPL, algorithm, role, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, data};
}

const Z_RES_ITEM kResourceItems[] = {
    item(Z_ALG_ECIES_AES_128_HMAC_SHA256, kPublicEncrypt, &kAes128Data),
    item(Z_ALG_ECIES_AES_128_HMAC_SHA256, kPrivateDecrypt, &kAes128Data),
    item(Z_ALG_ECIES_AES_192_HMAC_SHA384, kPublicEncrypt, &kAes192Data),
    item(Z_ALG_ECIES_AES_192_HMAC_SHA384, kPrivateDecrypt, &kAes192Data),
    item(Z_ALG_ECIES_AES_256_HMAC_SHA512, kPublicEncrypt, &kAes256Data),
    item(Z_ALG_ECIES_AES_256_HMAC_SHA512, kPrivateDecrypt, &kAes256Data),
    item(Z_ALG_ECIES_3DES_EDE_HMAC_SHA224, kPublicEncrypt, &kDes3Data),
    item(Z_ALG_ECIES_3DES_EDE_HMAC_SHA224, kPrivateDecrypt, &kDes3Data),
    item(Z_ALG_ECIES_XOR_HMAC_SHA1, kPublicEncrypt, &kXorData),
    item(Z_ALG_ECIES_XOR_HMAC_SHA1, kPrivateDecrypt, &kXorData),
};

}  // namespace

// Valid indexes run from 0 to 9, five algorithms with two roles each; others give null.
const Z_RES_ITEM* zi_prov_ecies_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kResourceItems)) ? &kResourceItems[index] : nullptr;
}
