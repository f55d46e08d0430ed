// The public crypto-object entry points. Each checks its arguments in a fixed order (null
// arguments, binding, kind, the implementation's slot; the order differs between families
// and is part of their contract), then calls one slot.

#include "objects/cr_internal.h"
#include "base/status.h"

namespace {

// Reads the kind from the method table, not from the implementation, so it also works on an object
// that is not bound yet. The object and its method must be non-null.
std::int32_t kindOf(const Z_CR* object) { return object->method->header.kind; }
// Bound means an implementation record is attached. Slots live in that record, so no slot may be
// read before this holds.
bool isBound(const Z_CR* object) { return object->impl != nullptr; }

// Views the attached implementation as the slot record of one kind. The caller picks Kind and
// nothing here compares it with the object, so the callers check both binding and kind first;
// otherwise slots would be read through the wrong record layout.
template <typename Kind>
const Kind* impl(const Z_CR* object) {
    return zi_cr_impl_as<Kind>(object);
}

// Shared last step of the init calls. What argument points to depends on the kind: a small init
// struct for ciphers, MACs, signatures, asymmetric ciphers and key wrap, the key itself for key
// agreement, null for digests, random and key generation. The structs are locals of the caller, so
// the method's init must not keep their address.
[[nodiscard]] int kindInit(Z_CR* object, void* argument) { return object->method->init(object, nullptr, argument); }

// Unbound, then wrong kind: the order most operations check in.
[[nodiscard]] int boundThenKind(const Z_CR* object, std::int32_t kind) {
    // Testing the binding first decides which error wins: an unbound digest object passed to
    // Z_CR_sign gets Z_ERR_INIT_NOT_CALLED, and only a bound one gets Z_ERR_BAD_TYPE. Swapping the
    // two tests would change results that callers can see.
    if (!isBound(object)) return Z_ERR_INIT_NOT_CALLED;
    if (kindOf(object) != kind) return Z_ERR_BAD_TYPE;
    return 0;
}

// Init for the asymmetric, signature and MAC kinds. Mode 1 selects encrypt, sign or compute, and
// mode 0 decrypt or verify. The key is untyped because MACs pass a Z_SKEY and the other two a
// Z_PKEY; the kind check keeps the two from being mixed up. The caller has already refused a null
// object.
[[nodiscard]] int keyedInit(Z_CR* object, std::int32_t kind, std::int32_t mode, void* key) {
    if (kindOf(object) != kind) return Z_ERR_BAD_TYPE;
    ZI_CR_KEYED_INIT init{mode, key};
    return kindInit(object, &init);
}

// Direction is 1 to encrypt and 0 to decrypt. Unlike keyedInit this tests the object itself, and a
// null key or iv is not refused but travels on in the init struct for the method's init to judge.
[[nodiscard]] int cipherInit(Z_CR* object, std::int32_t direction, Z_SKEY* key, const Z_DATA* iv) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_CIPHER) return Z_ERR_BAD_TYPE;
    ZI_CR_CIPHER_INIT init{direction, key, iv};
    return kindInit(object, &init);
}

// Common body of asymmetric encrypt and decrypt. A null out is let through to the slot, while
// outLength is required because it is read below.
[[nodiscard]] int asymRun(Z_CR* object, bool encrypt, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength) {
    if (object == nullptr || in == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_ASYM)) return rc;
    const auto* record = impl<ZI_CR_ASYM_IMPL>(object);
    auto slot = encrypt ? record->encrypt : record->decrypt;
    if (slot == nullptr) return Z_ERR_NOT_AVAILABLE;
    // This slot takes the output before the input, unlike the cipher slots, and gets the incoming
    // *outLength by value as well as the pointer. The caller must therefore set it before the
    // call: with 256 on entry the slot receives both the pointer and 256.
    return slot(object, out, outLength, *outLength, in, inLength);
}

[[nodiscard]] int cipherRun(Z_CR* object, bool oneShot, const std::uint8_t* in, std::uint32_t inLength,
                            std::uint8_t* out, std::uint32_t* outLength) {
    // Here a null out is refused, which asymRun and Z_CR_cipher_final do not do.
    if (object == nullptr || in == nullptr || out == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_CIPHER)) return rc;
    const auto* record = impl<ZI_CR_CIPHER_IMPL>(object);
    ZI_CR_PROCESS_FN slot = oneShot ? record->oneShot : record->update;
    if (slot == nullptr) return Z_ERR_NOT_AVAILABLE;
    return slot(object, in, inLength, out, outLength);
}

// Feeds one piece of data to a running signature or verification. Data must be non-null even when
// length is 0. The two directions have separate slots, so an implementation may offer one and lack
// the other.
[[nodiscard]] int signatureData(Z_CR* object, bool sign, const std::uint8_t* data, std::uint32_t length) {
    if (object == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_SIGNATURE)) return rc;
    const auto* record = impl<ZI_CR_SIGNATURE_IMPL>(object);
    ZI_CR_DATA_FN slot = sign ? record->signUpdate : record->verifyUpdate;
    if (slot == nullptr) return Z_ERR_NOT_AVAILABLE;
    return slot(object, data, length);
}

// MAC counterpart of signatureData, with the same order of checks; only the code for an empty slot
// differs.
[[nodiscard]] int macData(Z_CR* object, bool compute, const std::uint8_t* data, std::uint32_t length) {
    if (object == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_MAC)) return rc;
    const auto* record = impl<ZI_CR_MAC_IMPL>(object);
    ZI_CR_DATA_FN slot = compute ? record->update : record->verifyUpdate;
    if (slot == nullptr) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    return slot(object, data, length);
}

}  // namespace

// ---- creation and the common slots ----

int Z_CR_new_mem(Z_CR_CTX* ctx, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm, std::int32_t flags,
                 Z_CR** out) {
    // mem is left out of this test because null is a valid choice, the one Z_CR_new makes.
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Algorithm 0 means "none given". Ciphers and digests then fall back to their null algorithm;
    // any other kind is refused before the context is asked. For example, a MAC with algorithm 0
    // ends in Z_ERR_BAD_VALUE and leaves *out as it was.
    if (algorithm == 0) {
        if (kind == Z_CR_KIND_CIPHER) algorithm = Z_ALG_CIPHER_NULL;
        else if (kind == Z_CR_KIND_DIGEST) algorithm = Z_ALG_DIGEST_NULL;
        else return Z_ERR_BAD_VALUE;
    }
    // The context's control creates the object and hands it back through the out pointer inside
    // the request. The request is a local, so it is valid only during this call.
    ZI_CR_NEW_REQUEST request{kind, algorithm, flags, mem, nullptr, out};
    return ctx->method->control(ctx, Z_CR_CTX_CTRL_NEW_OBJECT, 0, &request);
}

int Z_CR_new(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, Z_CR** out) {
    return Z_CR_new_mem(ctx, nullptr, kind, algorithm, flags, out);
}

// Accepts null and an object without a method, so cleanup code can call it without testing first.
// The settings handlers also use it to give back a reference taken with Z_CR_CTRL_REFERENCE, so a
// call need not be the end of the object.
int Z_CR_free(Z_CR* object) {
    if (object == nullptr || object->method == nullptr) return 0;
    object->method->free(object);
    return 0;
}

// A null value is passed on, since some settings accept one: zi_cr_set_pointer stores it, while
// zi_cr_set_int refuses it.
int Z_CR_set_info(Z_CR* object, std::int32_t id, void* value) {
    if (object == nullptr || object->method == nullptr) return Z_ERR_NULL_ARG;
    return object->method->setInfo(object, id, value);
}

// A null out is stopped here because get handlers such as zi_cr_get_byte write through it without
// a test of their own.
int Z_CR_get_info(Z_CR* object, std::int32_t id, void* out) {
    if (object == nullptr || object->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return object->method->getInfo(object, id, out);
}

// ---- digests ----

int Z_CR_digest_init(Z_CR* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_DIGEST) return Z_ERR_BAD_TYPE;
    return kindInit(object, nullptr);
}

// Does not bind by itself as Z_CR_digest does: a fresh object gets Z_ERR_INIT_NOT_CALLED until
// Z_CR_digest_init has succeeded.
int Z_CR_digest_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    if (object == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_DIGEST)) return rc;
    const auto* record = impl<ZI_CR_DIGEST_IMPL>(object);
    if (record->update == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->update(object, data, length);
}

int Z_CR_digest_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    // Only the length pointer is required; a null out reaches the slot, which decides what it
    // means.
    if (object == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_DIGEST)) return rc;
    const auto* record = impl<ZI_CR_DIGEST_IMPL>(object);
    if (record->final == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->final(object, out, outLength);
}

int Z_CR_digest(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                std::uint32_t* outLength) {
    if (object == nullptr || data == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    // A fresh digest object binds here and digests in the same call.
    if (!isBound(object)) {
        // An unbound object of another kind already fails in Z_CR_digest_init with Z_ERR_BAD_TYPE,
        // so nothing is bound for it.
        if (int rc = Z_CR_digest_init(object)) return rc;
    }
    // Still needed for an object that arrived bound and so skipped the init above. Without it a
    // bound MAC object would have its record read as a digest record.
    if (kindOf(object) != Z_CR_KIND_DIGEST) return Z_ERR_BAD_TYPE;
    const auto* record = impl<ZI_CR_DIGEST_IMPL>(object);
    if (record->oneShot == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->oneShot(object, data, length, out, outLength);
}

// ---- symmetric ciphers ----

int Z_CR_cipher_encrypt_init(Z_CR* object, Z_SKEY* key, const Z_DATA* iv) { return cipherInit(object, 1, key, iv); }
int Z_CR_cipher_decrypt_init(Z_CR* object, Z_SKEY* key, const Z_DATA* iv) { return cipherInit(object, 0, key, iv); }

int Z_CR_cipher_update(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                       std::uint32_t* outLength) {
    return cipherRun(object, true, in, inLength, out, outLength);
}

int Z_CR_cipher_process(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                        std::uint32_t* outLength) {
    return cipherRun(object, false, in, inLength, out, outLength);
}

// Ends a cipher run through its own slot. Implementations may leave that slot empty, so it is
// tested apart from the ones cipherRun uses.
int Z_CR_cipher_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    if (object == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_CIPHER)) return rc;
    const auto* record = impl<ZI_CR_CIPHER_IMPL>(object);
    if (record->final == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->final(object, out, outLength);
}

// ---- asymmetric ciphers ----

int Z_CR_asym_encrypt_init(Z_CR* object, Z_PKEY* key) {
    // The key is not tested here, unlike in Z_CR_sign_init; a null one goes on to the method's
    // init inside the keyed struct.
    if (object == nullptr) return Z_ERR_NULL_ARG;
    return keyedInit(object, Z_CR_KIND_ASYM, 1, key);
}

int Z_CR_asym_decrypt_init(Z_CR* object, Z_PKEY* key) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    return keyedInit(object, Z_CR_KIND_ASYM, 0, key);
}

int Z_CR_asym_encrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength) {
    return asymRun(object, true, in, inLength, out, outLength);
}

int Z_CR_asym_decrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength) {
    return asymRun(object, false, in, inLength, out, outLength);
}

// ---- signatures ----

int Z_CR_sign_init(Z_CR* object, Z_PKEY* key) {
    // Signatures insist on a key, and the test comes before the kind check: a null key with a
    // digest object yields Z_ERR_NULL_ARG, not Z_ERR_BAD_TYPE.
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    return keyedInit(object, Z_CR_KIND_SIGNATURE, 1, key);
}

int Z_CR_verify_init(Z_CR* object, Z_PKEY* key) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    return keyedInit(object, Z_CR_KIND_SIGNATURE, 0, key);
}

// Signs complete data in one call. It has its own slot, so it can be available where the update
// and final pair is not, and the other way round. A null signature is passed on to the slot.
int Z_CR_sign(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* signature,
              std::uint32_t* signatureLength) {
    if (object == nullptr || data == nullptr || signatureLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_SIGNATURE)) return rc;
    const auto* record = impl<ZI_CR_SIGNATURE_IMPL>(object);
    if (record->sign == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->sign(object, data, length, signature, signatureLength);
}

int Z_CR_sign_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return signatureData(object, true, data, length);
}

int Z_CR_verify_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return signatureData(object, false, data, length);
}

// Closes a signature fed by Z_CR_sign_update. This layer does not record whether any update took
// place; that is up to the implementation.
int Z_CR_sign_final(Z_CR* object, std::uint8_t* signature, std::uint32_t* signatureLength) {
    if (object == nullptr || signatureLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_SIGNATURE)) return rc;
    const auto* record = impl<ZI_CR_SIGNATURE_IMPL>(object);
    if (record->signFinal == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->signFinal(object, signature, signatureLength);
}

// The verdict travels through *result, and the return value tells whether the operation ran. When
// a check here refuses the call, *result is not written, so callers must look at the return value
// before reading it.
int Z_CR_verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                std::uint32_t signatureLength, std::int32_t* result) {
    if (object == nullptr || data == nullptr || signature == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_SIGNATURE)) return rc;
    const auto* record = impl<ZI_CR_SIGNATURE_IMPL>(object);
    if (record->verify == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->verify(object, data, length, signature, signatureLength, result);
}

// Takes no data, because that went in through Z_CR_verify_update beforehand. As in Z_CR_verify,
// *result keeps its old value when a check fails.
int Z_CR_verify_final(Z_CR* object, const std::uint8_t* signature, std::uint32_t signatureLength,
                      std::int32_t* result) {
    if (object == nullptr || signature == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_SIGNATURE)) return rc;
    const auto* record = impl<ZI_CR_SIGNATURE_IMPL>(object);
    if (record->verifyFinal == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->verifyFinal(object, signature, signatureLength, result);
}

// ---- MACs (a missing operation is Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED in this family) ----

int Z_CR_mac_init(Z_CR* object, Z_SKEY* key) {
    // A null key is passed on to the method's init here and in Z_CR_mac_verify_init; the signature
    // inits refuse it.
    if (object == nullptr) return Z_ERR_NULL_ARG;
    return keyedInit(object, Z_CR_KIND_MAC, 1, key);
}

int Z_CR_mac_verify_init(Z_CR* object, Z_SKEY* key) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    return keyedInit(object, Z_CR_KIND_MAC, 0, key);
}

int Z_CR_mac_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return macData(object, true, data, length);
}

int Z_CR_mac_verify_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return macData(object, false, data, length);
}

int Z_CR_mac_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
    if (object == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_MAC)) return rc;
    const auto* record = impl<ZI_CR_MAC_IMPL>(object);
    if (record->final == nullptr) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    return record->final(object, out, outLength);
}

// The expected MAC goes in and the verdict comes out in *result, which stays untouched when a
// check fails, so the return value has to be read first.
int Z_CR_mac_verify_final(Z_CR* object, const std::uint8_t* mac, std::uint32_t macLength, std::int32_t* result) {
    if (object == nullptr || mac == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_MAC)) return rc;
    const auto* record = impl<ZI_CR_MAC_IMPL>(object);
    if (record->verifyFinal == nullptr) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    return record->verifyFinal(object, mac, macLength, result);
}

// ---- random (binds on first use) ----

int Z_CR_random_init(Z_CR* object) {
    // Makes the same method call as bindRandom in the settings code, a null init argument, but
    // adds the null and kind checks.
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_RANDOM) return Z_ERR_BAD_TYPE;
    return kindInit(object, nullptr);
}

// The kind has to be tested before the binding because an unbound object is bound here rather than
// refused; a digest object must not be initialised by a call to seed it. A failed bind returns its
// own code and no seed is delivered.
int Z_CR_random_seed(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    if (object == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_RANDOM) return Z_ERR_BAD_TYPE;
    if (!isBound(object)) {
        if (int rc = Z_CR_random_init(object)) return rc;
    }
    const auto* record = impl<ZI_CR_RANDOM_IMPL>(object);
    if (record->seed == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->seed(object, data, length);
}

int Z_CR_random_generate(Z_CR* object, std::uint32_t length, std::uint8_t* buffer, std::uint32_t* written) {
    // The buffer must be non-null even for a length of 0. *written is not read here, so it needs
    // no value on entry.
    if (object == nullptr || buffer == nullptr || written == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_RANDOM) return Z_ERR_BAD_TYPE;
    if (!isBound(object)) {
        if (int rc = Z_CR_random_init(object)) return rc;
    }
    const auto* record = impl<ZI_CR_RANDOM_IMPL>(object);
    if (record->generate == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->generate(object, length, 0, buffer, written);
}

// ---- key wrap (kind is checked before binding) ----

int Z_CR_wrap_init(Z_CR* object, Z_SKEY* key, std::uint64_t value) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_KEYWRAP) return Z_ERR_BAD_TYPE;
    // Wrap and unwrap share one init struct. Its pointer holds a Z_SKEY here and raw key bytes in
    // Z_CR_unwrap_init, and its number holds value here and the byte length there. The last
    // member, 1 or 0, is what tells an implementation how to read the other two.
    ZI_CR_WRAP_INIT init{key, value, 1};
    return kindInit(object, &init);
}

int Z_CR_unwrap_init(Z_CR* object, const std::uint8_t* keyBytes, std::uint32_t length) {
    if (object == nullptr || keyBytes == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_KEYWRAP) return Z_ERR_BAD_TYPE;
    ZI_CR_WRAP_INIT init{keyBytes, length, 0};
    return kindInit(object, &init);
}

// Only the object and the key to be wrapped are tested; out and outLength reach the slot as given.
int Z_CR_wrap(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_KEYWRAP) return Z_ERR_BAD_TYPE;
    if (!isBound(object)) return Z_ERR_INIT_NOT_CALLED;
    const auto* record = impl<ZI_CR_KEYWRAP_IMPL>(object);
    if (record->wrap == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->wrap(object, key, out, outLength);
}

// The result is a new pointer stored through key, which is why key is required while in and
// inLength are left to the slot.
int Z_CR_unwrap(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, Z_SKEY** key) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_KEYWRAP) return Z_ERR_BAD_TYPE;
    if (!isBound(object)) return Z_ERR_INIT_NOT_CALLED;
    const auto* record = impl<ZI_CR_KEYWRAP_IMPL>(object);
    if (record->unwrap == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->unwrap(object, in, inLength, key);
}

// ---- key generation ----

// ---- key agreement ----

int Z_CR_key_agree_init(Z_CR* object, Z_PKEY* key) {
    // The key is itself the init argument, with no struct and no mode around it, so an
    // implementation's init must expect a bare Z_PKEY. A null key is passed on.
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_KAGREE) return Z_ERR_BAD_TYPE;
    return kindInit(object, key);
}

namespace {

// The kind first, then the binding: a signature object is refused as such even unbound.
[[nodiscard]] int kagreeReady(const Z_CR* object) {
    // Not interchangeable with boundThenKind: for an unbound digest object this gives
    // Z_ERR_BAD_TYPE, where the other gives Z_ERR_INIT_NOT_CALLED.
    if (kindOf(object) != Z_CR_KIND_KAGREE) return Z_ERR_BAD_TYPE;
    if (!isBound(object)) return Z_ERR_INIT_NOT_CALLED;
    return 0;
}

}  // namespace

int Z_CR_key_agree_phase_1(Z_CR* object, std::uint8_t* out, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = kagreeReady(object)) return rc;
    const auto* record = impl<ZI_CR_KAGREE_IMPL>(object);
    if (record->phase1 == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->phase1(object, out, length);
}

// Takes the other side's data and requires it. Nothing here checks that phase 1 ran before; any
// such order is for the implementation to enforce.
int Z_CR_key_agree_phase_2(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength, std::uint8_t* out,
                           std::uint32_t* length) {
    if (object == nullptr || peer == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = kagreeReady(object)) return rc;
    const auto* record = impl<ZI_CR_KAGREE_IMPL>(object);
    if (record->phase2 == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->phase2(object, peer, peerLength, out, length);
}

// ---- generation ----

int Z_CR_keygen_init(Z_CR* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (kindOf(object) != Z_CR_KIND_KEYGEN) return Z_ERR_BAD_TYPE;
    return kindInit(object, nullptr);
}

// Works on a Z_PKEY the caller already has, since a plain pointer leaves no way to hand back a new
// one.
int Z_CR_keygen(Z_CR* object, Z_PKEY* key) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = boundThenKind(object, Z_CR_KIND_KEYGEN)) return rc;
    const auto* record = impl<ZI_CR_KEYGEN_IMPL>(object);
    if (record->generate == nullptr) return Z_ERR_NOT_AVAILABLE;
    // Unlike the other slots, generate is given the implementation record as an argument of its
    // own.
    return record->generate(object, key, object->impl);
}
