// The kind glue of the default provider: constructors that adjust the requested flags,
// capability queries and the init slots that bind an object to an implementation.

#include "lookup/res_filter.h"
#include "objects/cr_internal.h"
#include "base/status.h"

namespace {

// Routine numbers of the kinds' inits, as their error notes carry them.
constexpr std::int32_t kRoutine[ZI_CR_KIND_COUNT + 1] = {0, 2, 3, 4, 11, 8, 12, 9, 7, 10, 5, 6};

// Request bits only: translateAsym trades a direction and a key half for an operation bit and
// clears all four, so zi_cr_asym_new does not pass them on in the object's flags.
constexpr std::uint32_t kAsymDirections = ZI_CR_ENCRYPT | ZI_CR_DECRYPT | ZI_CR_PUBLIC | ZI_CR_PRIVATE;  // 0x78
constexpr std::uint32_t kAsymOperations =
    ZI_CR_PUBLIC_ENCRYPT | ZI_CR_PUBLIC_DECRYPT | ZI_CR_PRIVATE_ENCRYPT | ZI_CR_PRIVATE_DECRYPT;
// These two choose a filter pair for the lookup and are no part of its mask, so
// zi_cr_kind_available strips them before asking.
constexpr std::uint32_t kFilterBits = ZI_CR_SOFTWARE_ONLY | ZI_CR_HARDWARE_ONLY;

std::uint32_t bits(std::int32_t flags) { return static_cast<std::uint32_t>(flags); }
std::int32_t asFlags(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
// The kind is the index, so it must lie between 0 and ZI_CR_KIND_COUNT; kind 2, for example, gives
// routine 3.
std::int32_t routineOf(const Z_CR* object) { return kRoutine[object->method->header.kind]; }

// Kind 1: a {direction, key half} pair becomes one operation bit. All four at once is
// refused.
[[nodiscard]] int translateAsym(std::uint32_t* flags) {
    if ((*flags & kAsymDirections) == kAsymDirections) return Z_ERR_BAD_TYPE;
    static constexpr std::uint32_t kPairs[4][2] = {
        {ZI_CR_ENCRYPT | ZI_CR_PUBLIC, ZI_CR_PUBLIC_ENCRYPT},
        {ZI_CR_DECRYPT | ZI_CR_PUBLIC, ZI_CR_PUBLIC_DECRYPT},
        {ZI_CR_ENCRYPT | ZI_CR_PRIVATE, ZI_CR_PRIVATE_ENCRYPT},
        {ZI_CR_DECRYPT | ZI_CR_PRIVATE, ZI_CR_PRIVATE_DECRYPT},
    };
    // The first matching row wins: encrypt, decrypt and public together fit the first two rows but
    // set only the public-encrypt bit. When no pair is complete, no operation is added, and
    // operation bits the caller passed directly stay as they are.
    for (const auto& pair : kPairs) {
        if ((*flags & pair[0]) == pair[0]) {
            *flags |= pair[1];
            break;
        }
    }
    *flags &= ~kAsymDirections;
    return 0;
}

// The constructor and the capability query share this default, so both read flags without a
// direction as a request for encryption and decryption.
std::uint32_t cipherDefaults(std::uint32_t flags) {
    return (flags & (ZI_CR_ENCRYPT | ZI_CR_DECRYPT)) == 0 ? flags | ZI_CR_ENCRYPT | ZI_CR_DECRYPT : flags;
}

// A single wrap bit from the caller is enough to keep the whole default out. The constructor and
// the query both use this, so they agree on what empty flags mean.
std::uint32_t wrapDefaults(std::uint32_t flags) {
    return (flags & ZI_CR_WRAP_BITS) == 0 ? flags | ZI_CR_WRAP_DEFAULT : flags;
}

// Looks an item up for the object (or takes the one given), then runs its start-up request.
[[nodiscard]] int findItem(Z_CR* object, const Z_RES_ITEM* given, std::uint32_t mask, const Z_RES_FILTER_PAIR* keyPair,
                           const Z_RES_ITEM** out) {
    const Z_RES_ITEM* item = given;
    // A given item is taken as it is: mask and keyPair then play no part, and only the start-up
    // request below can still refuse it.
    if (item == nullptr) {
        int rc = zi_cr_lookup(object, mask, keyPair, &item);
        if (rc != 0) {
            zi_cr_note(object, ZI_CR_REASON_NOT_FOUND, routineOf(object));
            return rc;
        }
    }
    // Inits that may keep a binding call this before they unbind anything, so a failed start-up
    // leaves the implementation they had in place. *out is written only on success.
    int rc = zi_cr_startup(object, item);
    if (rc != 0) {
        zi_cr_note(object, ZI_CR_REASON_STARTUP, routineOf(object));
        return rc;
    }
    *out = item;
    return 0;
}

// Binds to `item` unless the object is bound to it already (rebinding from another item).
[[nodiscard]] int bindUnlessSame(Z_CR* object, const Z_RES_ITEM* item, bool applySettings) {
    // Items are compared by address. On a match nothing is bound or applied again, so
    // applySettings matters only for a new binding.
    if (object->impl != nullptr && object->implItem == item) return 0;
    // The old implementation goes before the new one is tried, so an object whose zi_cr_bind fails
    // ends up with no binding at all.
    if (object->impl != nullptr) zi_cr_unbind(object);
    return zi_cr_bind(object, item, routineOf(object), applySettings);
}

// Finds the item (or takes the one given) and binds the object to it with its stored
// settings.
[[nodiscard]] int findAndBind(Z_CR* object, const Z_RES_ITEM* given, std::uint32_t mask,
                              const Z_RES_FILTER_PAIR* keyPair) {
    // Nothing here releases an earlier binding. Callers either unbind first, as the asym and
    // signature inits do, or come here only while impl is null, as the digest, key generation and
    // parameter generation inits do.
    const Z_RES_ITEM* item = nullptr;
    int rc = findItem(object, given, mask, keyPair, &item);
    return rc != 0 ? rc : zi_cr_bind(object, item, routineOf(object), true);
}

// The same, keeping the binding when the item found is the one bound already.
[[nodiscard]] int findAndBindUnlessSame(Z_CR* object, const Z_RES_ITEM* given, std::uint32_t mask,
                                        const Z_RES_FILTER_PAIR* keyPair) {
    const Z_RES_ITEM* item = nullptr;
    int rc = findItem(object, given, mask, keyPair, &item);
    return rc != 0 ? rc : bindUnlessSame(object, item, true);
}

// A failure of the implementation's init unbinds the object again.
[[nodiscard]] int afterBinding(Z_CR* object, int rc) {
    // The next init then finds impl null and has to search for an item and bind anew, instead of
    // reusing an implementation whose init failed.
    if (rc != 0) zi_cr_unbind(object);
    return rc;
}

// The result points at storage, so the caller's pair must live until the lookup is done. Null
// means that the key carries no pair and the search runs with the object's own pairs alone.
const Z_RES_FILTER_PAIR* pkeyPair(void* key, Z_RES_FILTER_PAIR* storage) {
    bool has = false;
    zi_cr_pkey_pair(static_cast<Z_PKEY*>(key), storage, &has);
    return has ? storage : nullptr;
}

// The const is cast off only because zi_cr_skey_pair takes a plain pointer. The key can be null:
// an unbound cipher object initialised without a key passes it on like that.
const Z_RES_FILTER_PAIR* skeyPair(const void* key, Z_RES_FILTER_PAIR* storage) {
    bool has = false;
    zi_cr_skey_pair(static_cast<Z_SKEY*>(const_cast<void*>(key)), storage, &has);
    return has ? storage : nullptr;
}

// Kinds whose records must attach (random, key derivation).
[[nodiscard]] int requireAttach(Z_CR* object, const Z_RES_ITEM* item) {
    const ZI_CR_IMPL* record = nullptr;
    // Only a record that can be read and lacks attach is refused here. One that cannot be read
    // passes, and is left to zi_cr_bind, which has its own note for that case.
    if (Z_RES_ITEM_get_data(item, &record) == 0 && record != nullptr && record->attach == nullptr) {
        zi_cr_note(object, ZI_CR_REASON_WRONG_KIND, routineOf(object));
        return Z_ERR_NOT_FOUND;
    }
    return 0;
}

// The implementation's init slot; `optional` kinds skip a missing one.
template <typename Kind, typename... Args>
[[nodiscard]] int callInit(Z_CR* object, bool optional, Args... args) {
    const Kind* record = zi_cr_impl_as<Kind>(object);
    // Key and parameter generation pass optional and succeed without the slot. For the other kinds
    // the error goes through afterBinding, so an implementation lacking its init does not stay
    // bound.
    if (record->init == nullptr) return optional ? 0 : Z_ERR_NOT_AVAILABLE;
    return record->init(object, args...);
}

// Kinds that keep the implementation they are bound to (digest, key generation): the first
// init binds, every init runs the implementation's own.
template <typename Kind>
[[nodiscard]] int initKeepingBinding(Z_CR* object, const Z_RES_ITEM* given, bool optional) {
    zi_cr_clear_errors(object);
    // While the object is bound, a given item is ignored and the stored settings are not applied
    // again; only the implementation's own init runs.
    if (object->impl == nullptr) {
        int rc = findAndBind(object, given, bits(object->flags), nullptr);
        if (rc != 0) return rc;
    }
    return afterBinding(object, callInit<Kind>(object, optional));
}

}  // namespace

// ---- constructors ----------------------------------------------------------------------------

int zi_cr_asym_new(Z_CR_CTX* ctx, const Z_RES_ITEM* kindItem, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm,
                   std::int32_t flags, const Z_RES_ITEM* implItem, Z_CR** out) {
    std::uint32_t adjusted = bits(flags);
    int rc = translateAsym(&adjusted);
    if (rc != 0) return rc;
    // Encrypt with public, for example, arrives here as the single public-encrypt bit, which is
    // the form zi_cr_asym_init later narrows by mode.
    return zi_cr_obj_new(ctx, kindItem, mem, kind, algorithm, asFlags(adjusted), implItem, out);
}

int zi_cr_cipher_new(Z_CR_CTX* ctx, const Z_RES_ITEM* kindItem, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm,
                     std::int32_t flags, const Z_RES_ITEM* implItem, Z_CR** out) {
    // Each init masks one direction out of these flags and never adds one, so an object meant for
    // both directions must get both here.
    return zi_cr_obj_new(ctx, kindItem, mem, kind, algorithm, asFlags(cipherDefaults(bits(flags))), implItem, out);
}

int zi_cr_keywrap_new(Z_CR_CTX* ctx, const Z_RES_ITEM* kindItem, Z_MEM* mem, std::int32_t kind,
                      std::int32_t algorithm, std::int32_t flags, const Z_RES_ITEM* implItem, Z_CR** out) {
    return zi_cr_obj_new(ctx, kindItem, mem, kind, algorithm, asFlags(wrapDefaults(bits(flags))), implItem, out);
}

// ---- capability queries ----------------------------------------------------------------------

int zi_cr_kind_available(std::int32_t kind, Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags,
                         std::int32_t* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = 0;
    Z_RES_FILTER_PAIR pair{nullptr, nullptr};
    std::int32_t pairs = 0;
    // With both bits set the software filter wins, since only one pair is ever passed.
    if (bits(flags) & ZI_CR_SOFTWARE_ONLY) pair.filter = &Zi_MODE_FILTER_SOFTWARE, pairs = 1;
    else if (bits(flags) & ZI_CR_HARDWARE_ONLY) pair.filter = &Zi_MODE_FILTER_HARDWARE, pairs = 1;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, algorithm, bits(flags) & ~kFilterBits, nullptr, pairs,
                                   &pair, &item);
    // Finding no item is an answer and not an error: *out stays 0 and the call succeeds.
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    const ZI_CR_IMPL* record = nullptr;
    // An item for the algorithm may belong to another kind, so the record's kind decides. A record
    // that cannot be read also leaves 0 with a successful return.
    if (Z_RES_ITEM_get_data(item, &record) == 0 && record != nullptr && record->header.kind == kind) *out = 2;
    return 0;
}

int zi_cr_asym_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    *answer = 0;
    std::uint32_t adjusted = bits(flags);
    int rc = translateAsym(&adjusted);
    if (rc != 0) return rc;
    // Each requested operation gets its own lookup, so different items may serve them. The first
    // one without an item ends the loop with 0. If no operation is requested, every pass is
    // skipped and the answer becomes 2 without a lookup.
    for (std::uint32_t operation : {ZI_CR_PUBLIC_ENCRYPT, ZI_CR_PUBLIC_DECRYPT, ZI_CR_PRIVATE_ENCRYPT,
                                    ZI_CR_PRIVATE_DECRYPT}) {
        if ((adjusted & operation) == 0) continue;
        // All operation bits come off and one goes back on, so other flags, such as the
        // software-only bit, still reach the lookup.
        std::uint32_t asked = (adjusted & ~(kAsymOperations | kAsymDirections)) | operation;
        rc = zi_cr_kind_available(Z_CR_KIND_ASYM, ctx, algorithm, asFlags(asked), answer);
        if (rc != 0 || *answer != 2) return rc;
    }
    *answer = 2;
    return 0;
}

int zi_cr_cipher_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    *answer = 0;
    if (algorithm == 0) algorithm = Z_ALG_CIPHER_NULL;
    // After this at least one direction is set, so the loop runs at least one lookup and leaves
    // its answer in place; that is why no 2 is stored after it.
    std::uint32_t adjusted = cipherDefaults(bits(flags));
    for (std::uint32_t direction : {ZI_CR_ENCRYPT, ZI_CR_DECRYPT}) {
        if ((adjusted & direction) == 0) continue;
        std::uint32_t other = direction == ZI_CR_ENCRYPT ? ZI_CR_DECRYPT : ZI_CR_ENCRYPT;
        int rc = zi_cr_kind_available(Z_CR_KIND_CIPHER, ctx, algorithm, asFlags(adjusted & ~other), answer);
        if (rc != 0 || *answer != 2) return rc;
    }
    return 0;
}

int zi_cr_digest_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    if (algorithm == 0) algorithm = Z_ALG_DIGEST_NULL;
    return zi_cr_kind_available(Z_CR_KIND_DIGEST, ctx, algorithm, flags, answer);
}

int zi_cr_signature_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    *answer = 0;
    std::uint32_t asked = bits(flags);
    // No default direction is filled in here, unlike in the cipher query: flags with neither bit
    // skip both passes and give 2. With both bits set, signing and verifying are looked up
    // separately and both must be found.
    for (std::uint32_t direction : {ZI_CR_SIGN, ZI_CR_VERIFY}) {
        if ((asked & direction) == 0) continue;
        std::uint32_t other = direction == ZI_CR_SIGN ? ZI_CR_VERIFY : ZI_CR_SIGN;
        int rc = zi_cr_kind_available(Z_CR_KIND_SIGNATURE, ctx, algorithm, asFlags(asked & ~other), answer);
        if (rc != 0 || *answer != 2) return rc;
    }
    *answer = 2;
    return 0;
}

int zi_cr_keywrap_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    // The wrap bits go into one lookup together, where the cipher and signature queries ask once
    // for each direction.
    return zi_cr_kind_available(Z_CR_KIND_KEYWRAP, ctx, algorithm, asFlags(wrapDefaults(bits(flags))), answer);
}

// This kind and those that follow have no defaults or bit pairs to settle, so algorithm and flags
// pass through unchanged and a single lookup gives the answer.
int zi_cr_random_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    return zi_cr_kind_available(Z_CR_KIND_RANDOM, ctx, algorithm, flags, answer);
}
int zi_cr_kagree_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    return zi_cr_kind_available(Z_CR_KIND_KAGREE, ctx, algorithm, flags, answer);
}
int zi_cr_mac_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    return zi_cr_kind_available(Z_CR_KIND_MAC, ctx, algorithm, flags, answer);
}
int zi_cr_keygen_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    return zi_cr_kind_available(Z_CR_KIND_KEYGEN, ctx, algorithm, flags, answer);
}
int zi_cr_paramgen_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    return zi_cr_kind_available(Z_CR_KIND_PARAMGEN, ctx, algorithm, flags, answer);
}
int zi_cr_kdf_query(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags, std::int32_t* answer) {
    return zi_cr_kind_available(Z_CR_KIND_KDF, ctx, algorithm, flags, answer);
}

// ---- inits -----------------------------------------------------------------------------------

int zi_cr_asym_init(Z_CR* object, const Z_RES_ITEM* given, void* argument) {
    // The unbinding comes before the argument check, so even a call refused for a null key costs
    // the object its earlier implementation.
    zi_cr_unbind(object);
    auto* init = static_cast<ZI_CR_KEYED_INIT*>(argument);
    if (init == nullptr || init->key == nullptr) return Z_ERR_NULL_ARG;
    // A nonzero mode drops the decrypt operations and zero drops the encrypt ones. An object with
    // public-encrypt and private-decrypt set, initialised with mode 1, searches with
    // public-encrypt and without private-decrypt.
    std::uint32_t mask = bits(object->flags) & ~(init->mode != 0 ? ZI_CR_PUBLIC_DECRYPT | ZI_CR_PRIVATE_DECRYPT
                                                                : ZI_CR_PUBLIC_ENCRYPT | ZI_CR_PRIVATE_ENCRYPT);
    Z_RES_FILTER_PAIR storage;
    int rc = findAndBind(object, given, mask, pkeyPair(init->key, &storage));
    if (rc != 0) return rc;
    return afterBinding(object, callInit<ZI_CR_ASYM_IMPL>(object, false, static_cast<Z_PKEY*>(init->key), init->mode));
}

int zi_cr_cipher_init(Z_CR* object, const Z_RES_ITEM* given, void* argument) {
    zi_cr_clear_errors(object);
    auto* init = static_cast<ZI_CR_CIPHER_INIT*>(argument);
    if (init == nullptr) return Z_ERR_NULL_ARG;
    // A bound object initialised again without a key keeps its implementation.
    if (!(object->impl != nullptr && init->key == nullptr && given == nullptr)) {
        // The object's own settings are no property of an item: asked for, they found none
        // (10008) at every init after the one that stored them.
        std::uint32_t mask = bits(object->flags) & ~(init->direction != 0 ? ZI_CR_DECRYPT : ZI_CR_ENCRYPT) &
                             ~(ZI_CR_CIPHER_KEY_CHECK | ZI_CR_CIPHER_RANDOM_PAD);
        Z_RES_FILTER_PAIR storage;
        // A new key can carry a pair that leads to another item, so the search runs even for a
        // bound object. If it ends at the same item, the binding stays.
        int rc = findAndBindUnlessSame(object, given, mask, skeyPair(init->key, &storage));
        if (rc != 0) return rc;
    }
    // This runs on both paths, so the value and direction reach a kept implementation too, with a
    // null key passed on as null. A failure here also drops a binding that was kept.
    return afterBinding(object,
                        callInit<ZI_CR_CIPHER_IMPL>(object, false, init->key, init->value, init->direction));
}

int zi_cr_digest_init(Z_CR* object, const Z_RES_ITEM* given, void*) {
    return initKeepingBinding<ZI_CR_DIGEST_IMPL>(object, given, false);
}

// The random kind attaches and stops: its generators set themselves up on first use and
// take no stored settings.
int zi_cr_random_init(Z_CR* object, const Z_RES_ITEM* given, void*) {
    const Z_RES_ITEM* item = nullptr;
    int rc = findItem(object, given, bits(object->flags), nullptr, &item);
    if (rc != 0) return rc;
    if (object->impl != nullptr && object->implItem == item) return 0;
    // Checked while the old binding still stands, so a record without attach leaves the object
    // with the implementation it had.
    rc = requireAttach(object, item);
    if (rc != 0) return rc;
    if (object->impl != nullptr) zi_cr_unbind(object);
    return zi_cr_bind(object, item, routineOf(object), false);
}

int zi_cr_kagree_init(Z_CR* object, const Z_RES_ITEM* given, void* argument) {
    auto* key = static_cast<Z_PKEY*>(argument);
    // A null key is refused before anything changes, so an earlier binding survives, unlike in the
    // asym and signature inits.
    if (key == nullptr) return Z_ERR_NULL_ARG;
    Z_RES_FILTER_PAIR storage;
    int rc = findAndBindUnlessSame(object, given, bits(object->flags), pkeyPair(key, &storage));
    if (rc != 0) return rc;
    return afterBinding(object, callInit<ZI_CR_KAGREE_IMPL>(object, false, key));
}

int zi_cr_signature_init(Z_CR* object, const Z_RES_ITEM* given, void* argument) {
    zi_cr_unbind(object);
    auto* init = static_cast<ZI_CR_KEYED_INIT*>(argument);
    if (init == nullptr || init->key == nullptr) return Z_ERR_NULL_ARG;
    // Only the unused side is removed: an object flagged for both signing and verifying searches
    // without the verify bit when mode is nonzero, and without the sign bit when it is 0.
    std::uint32_t mask = bits(object->flags) & ~(init->mode != 0 ? ZI_CR_VERIFY : ZI_CR_SIGN);
    Z_RES_FILTER_PAIR storage;
    int rc = findAndBind(object, given, mask, pkeyPair(init->key, &storage));
    if (rc != 0) return rc;
    return afterBinding(object,
                        callInit<ZI_CR_SIGNATURE_IMPL>(object, false, static_cast<Z_PKEY*>(init->key), init->mode));
}

int zi_cr_mac_init(Z_CR* object, const Z_RES_ITEM* given, void* argument) {
    zi_cr_clear_errors(object);
    auto* init = static_cast<ZI_CR_KEYED_INIT*>(argument);
    if (init == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t mask = bits(object->flags) & ~(init->mode != 0 ? ZI_CR_VERIFY : ZI_CR_MAC_GENERATE);
    auto* key = static_cast<Z_SKEY*>(init->key);
    if (key == nullptr) {
        // Without a key the bound implementation is initialised again, when it suits the
        // direction asked for.
        if (object->impl == nullptr) {
            zi_cr_note(object, ZI_CR_REASON_MAC_NOT_BOUND, routineOf(object));
            return Z_ERR_NULL_ARG;
        }
        // The cast drops the mode marks that items carry from bit 32 up, leaving the low bits to
        // compare with the mask. If the object's flags hold just the generate and verify bits and
        // mode is 0, the mask is verify alone, so an item with only the generate bit is refused.
        // The binding stays.
        if ((static_cast<std::uint32_t>(object->implItem->flags) & mask) == 0) {
            zi_cr_note(object, ZI_CR_REASON_MAC_MASK, routineOf(object));
            return Z_ERR_NULL_ARG;
        }
    } else {
        Z_RES_FILTER_PAIR storage;
        int rc = findAndBindUnlessSame(object, given, mask, skeyPair(key, &storage));
        if (rc != 0) return rc;
    }
    return afterBinding(object, callInit<ZI_CR_MAC_IMPL>(object, false, key, init->mode));
}

int zi_cr_keygen_init(Z_CR* object, const Z_RES_ITEM* given, void*) {
    return initKeepingBinding<ZI_CR_KEYGEN_IMPL>(object, given, true);
}

int zi_cr_paramgen_init(Z_CR* object, const Z_RES_ITEM* given, void*) {
    zi_cr_clear_errors(object);
    int rc = 0;
    if (object->impl == nullptr) {
        rc = findAndBind(object, given, bits(object->flags), nullptr);
    } else {
        // A fresh binding gets the stored settings inside findAndBind. A kept one needs them
        // applied here, before the implementation's init runs, and any given item is ignored.
        rc = zi_cr_apply_settings(object);
        // An implementation that took only part of the settings is not kept; the next init binds
        // anew.
        if (rc != 0) zi_cr_unbind(object);
    }
    if (rc != 0) return rc;
    return afterBinding(object, callInit<ZI_CR_PARAMGEN_IMPL>(object, true));
}

// Key derivation binds at creation, with the item given there when there is one.
int zi_cr_kdf_init(Z_CR* object, const Z_RES_ITEM* given, void*) {
    zi_cr_clear_errors(object);
    const Z_RES_ITEM* item = nullptr;
    int rc = findItem(object, given, bits(object->flags), nullptr, &item);
    // Both checks finish before the unbinding below, so a failure leaves an earlier binding in
    // place.
    if (rc == 0) rc = requireAttach(object, item);
    if (rc != 0) return rc;
    if (object->impl != nullptr) zi_cr_unbind(object);
    // Unlike the random init, this has no shortcut for an item already bound: each successful init
    // binds anew and applies the stored settings. No init slot is called; Z_CR_derive_key needs
    // only the binding.
    return zi_cr_bind(object, item, routineOf(object), true);
}

int zi_cr_keywrap_init(Z_CR* object, const Z_RES_ITEM* given, void* argument) {
    zi_cr_unbind(object);
    auto* init = static_cast<ZI_CR_WRAP_INIT*>(argument);
    if (init == nullptr) return Z_ERR_NULL_ARG;
    // These are bits to keep, where the other inits name bits to remove, so all flags outside them
    // drop out of the search. From flags 0x7E0000, mode 1 leaves 0x540000, mode 0 leaves 0x2A0000
    // and mode -1 leaves 0x780000.
    std::uint32_t keep = init->mode == -1 ? 0x780000u : init->mode != 0 ? 0x540000u : 0x2A0000u;
    // Only the wrap side names a key object; unwrapping is given the key's bytes.
    Z_RES_FILTER_PAIR storage;
    // Mode -1 is nonzero as well, so it also searches with the key's pair.
    const Z_RES_FILTER_PAIR* pair = init->mode != 0 ? skeyPair(init->key, &storage) : nullptr;
    const Z_RES_ITEM* item = nullptr;
    int rc = findItem(object, given, bits(object->flags) & keep, pair, &item);
    // The settings are held back with false, because this kind applies them after the
    // implementation's init; the other kinds that take settings get them before it.
    if (rc == 0) rc = zi_cr_bind(object, item, routineOf(object), false);
    if (rc != 0) return rc;
    rc = callInit<ZI_CR_KEYWRAP_IMPL>(object, false, init->key, init->value, init->mode);
    // A setting the implementation refuses counts as a failed init, so afterBinding unbinds the
    // object for it too.
    if (rc == 0) rc = zi_cr_apply_settings(object);
    return afterBinding(object, rc);
}
