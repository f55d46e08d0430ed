// The default provider's type-600 items: the crypto-context module and one module per
// crypto-object kind (method table, settings handlers, module flags).

#include "objects/cr_internal.h"
#include "objects/objects_items.h"
#include "dispatch/providers.h"
#include "base/status.h"

namespace {

// ---- settings-handler entries, by value family ----

constexpr ZI_CR_SETTING_ENTRY integer(std::int32_t id) {
    // The values fill the entry by position: id, a zero, then the set, get, apply and release
    // handlers. While no implementation is bound, zi_cr_obj_set_info and zi_cr_obj_get_info answer
    // Z_ERR_BAD_TYPE where the handler they need is null.
    return {id, 0, zi_cr_set_int, zi_cr_get_int, zi_cr_apply_int, nullptr};
}
constexpr ZI_CR_SETTING_ENTRY byteValue(std::int32_t id) {
    return {id, 0, zi_cr_set_byte, zi_cr_get_byte, zi_cr_apply_byte, nullptr};
}
constexpr ZI_CR_SETTING_ENTRY bytes(std::int32_t id) {
    return {id, 0, zi_cr_set_bytes, zi_cr_get_bytes, zi_cr_apply_bytes, nullptr};
}
constexpr ZI_CR_SETTING_ENTRY bytesSetOnly(std::int32_t id) {
    // Without a get handler the value cannot be read back from an unbound object. Once an
    // implementation is bound, a read goes to the implementation and this entry is not consulted.
    return {id, 0, zi_cr_set_bytes, nullptr, zi_cr_apply_bytes, nullptr};
}
constexpr ZI_CR_SETTING_ENTRY objectSetOnly(std::int32_t id) {
    // The release handler is what sets this apart from pointerSetOnly: releaseSettings calls it
    // for the stored item when the object is freed, before the settings tree goes.
    return {id, 0, zi_cr_set_object, nullptr, zi_cr_apply_pointer, zi_cr_release_object};
}
constexpr ZI_CR_SETTING_ENTRY pointerSetOnly(std::int32_t id) {
    return {id, 0, zi_cr_set_pointer, nullptr, zi_cr_apply_pointer, nullptr};
}
// Symmetric cipher: a stored value, else the implementation item answers.
constexpr ZI_CR_SETTING_ENTRY integerOrItem(std::int32_t id) {
    return {id, 0, zi_cr_set_int, zi_cr_cipher_get_fallback, zi_cr_apply_int, nullptr};
}
// A null set handler makes the id read-only before binding: zi_cr_obj_set_info then returns
// Z_ERR_BAD_TYPE.
constexpr ZI_CR_SETTING_ENTRY itemOnly(std::int32_t id) { return {id, 0, nullptr, zi_cr_cipher_get_fallback, nullptr, nullptr}; }
constexpr ZI_CR_SETTING_ENTRY integerOrZero(std::int32_t id) {
    return {id, 0, zi_cr_set_int, zi_cr_cipher_get_or_zero, zi_cr_apply_int, nullptr};
}
constexpr ZI_CR_SETTING_ENTRY digestLength(std::int32_t id) { return {id, 0, nullptr, zi_cr_digest_get_len, nullptr, nullptr}; }
constexpr ZI_CR_SETTING_ENTRY macLength(std::int32_t id) { return {id, 0, nullptr, zi_cr_mac_get_len, nullptr, nullptr}; }
// Random: every entry forwards to the implementation.
constexpr ZI_CR_SETTING_ENTRY randomBoth(std::int32_t id) { return {id, 0, zi_cr_random_set, zi_cr_random_get, nullptr, nullptr}; }
constexpr ZI_CR_SETTING_ENTRY randomSet(std::int32_t id) { return {id, 0, zi_cr_random_set, nullptr, nullptr, nullptr}; }
constexpr ZI_CR_SETTING_ENTRY randomGet(std::int32_t id) { return {id, 0, nullptr, zi_cr_random_get, nullptr, nullptr}; }

// A value whose form only the bound implementation knows (EC key generation takes a key
// object for 40003, DSA key generation and signing take numbers as bytes for 40002 and
// 40003): after init it goes straight to the implementation; before init it is refused, since
// no stored form could be handed on at binding, and nothing of it is kept.
[[nodiscard]] int refuseUnbound(Z_CR* object, const ZI_CR_SETTING_ENTRY*, void*) {
    // zi_cr_obj_set_info reaches this in two situations. Without an implementation the error goes
    // back to the caller. After a bound implementation has accepted the value, the handler runs
    // again as the recording step, returns 0 and stores nothing, so there is nothing to replay at
    // a later binding.
    return object->impl == nullptr ? Z_ERR_INIT_NOT_CALLED : 0;
}
constexpr ZI_CR_SETTING_ENTRY boundOnly(std::int32_t id) { return {id, 0, refuseUnbound, nullptr, nullptr, nullptr}; }

// Id 30011 is a bare pointer here. The cipher, key agreement, signature, key generation and
// parameter generation tables give the same id a release handler, so the family cannot be copied
// from one table to another by id alone.
constexpr ZI_CR_SETTING_ENTRY kAsymSettings[] = {
    integer(30002), bytes(40208), bytes(40207), pointerSetOnly(30011), integer(40209), integer(40210),
};

// zi_cr_find_setting scans from the top and stops at the first match, so an id may appear only
// once per table; a second entry would never be reached. The last two entries are written out
// because each has a set handler of its own and nothing to read, apply or release.
constexpr ZI_CR_SETTING_ENTRY kCipherSettings[] = {
    integer(45004),       integer(30019),       integerOrItem(41002), integerOrItem(41009), integerOrItem(41005),
    integer(41003),       integerOrItem(30002), itemOnly(41004),      integer(30017),       integer(41020),
    integer(45002),       integer(41019),       byteValue(41010),     byteValue(41011),     integerOrZero(41001),
    integerOrZero(41007), integer(41016),       integer(41015),       integer(41014),       integer(41013),
    bytesSetOnly(30015),  bytes(30016),         bytes(41012),         objectSetOnly(30011),
    {30018, 0, zi_cr_cipher_set_pbe_params, nullptr, nullptr, nullptr},
    {30023, 0, zi_cr_cipher_set_state, nullptr, nullptr, nullptr},
};

constexpr ZI_CR_SETTING_ENTRY kDigestSettings[] = {digestLength(44002), digestLength(44003)};

// An id has meaning only together with the object's kind: 30015 can only be read here, while the
// cipher and key derivation tables let it only be set. 49022 is written out because its set
// handler differs from the other entries and its stored object needs a release handler.
constexpr ZI_CR_SETTING_ENTRY kRandomSettings[] = {
    randomGet(36103),  randomBoth(49001), randomSet(49002),  randomSet(49003),  randomBoth(49004), randomBoth(49005),
    randomSet(49006),  randomBoth(49007), randomBoth(49008), randomBoth(49009), randomBoth(49010), randomSet(49011),
    randomBoth(49012), randomBoth(49013), randomBoth(49014), randomBoth(49015), randomBoth(49016), randomBoth(49017),
    randomBoth(49018), randomSet(49019),  randomSet(49020),  randomBoth(49021),
    {49022, 0, zi_cr_random_set_object, zi_cr_random_get, nullptr, zi_cr_release_object},
    randomSet(49023),  randomBoth(44001), randomGet(30015),  randomBoth(35102),
};

constexpr ZI_CR_SETTING_ENTRY kKagreeSettings[] = {
    objectSetOnly(30011), integer(40304), bytes(40306), bytes(40307), integer(40209), integer(40210),
};

constexpr ZI_CR_SETTING_ENTRY kSignatureSettings[] = {
    integer(50001),       integer(30002),   integer(50003), integer(40104), integer(30014),
    boundOnly(40002),     boundOnly(40003), bytes(40401),   bytes(40402),   bytes(40403),
    objectSetOnly(30011), integer(40209),   integer(40210),
};

constexpr ZI_CR_SETTING_ENTRY kMacSettings[] = {macLength(44003), macLength(44002)};

// 40002 and 40003 are boundOnly, as in the signature table, so setting them before init fails with
// Z_ERR_INIT_NOT_CALLED, while the neighbouring byte and integer ids can be stored early.
constexpr ZI_CR_SETTING_ENTRY kKeygenSettings[] = {
    integer(30002), integer(40001),       integer(40101), integer(40102), boundOnly(40002), boundOnly(40003),
    bytes(40401),   bytes(40402),         bytes(40403),   bytes(40306),   bytes(40307),     integer(40304),
    integer(40006), objectSetOnly(30011), integer(40209), integer(40210),
};

constexpr ZI_CR_SETTING_ENTRY kParamgenSettings[] = {
    integer(40001), integer(40302), integer(40301), integer(40005), objectSetOnly(30011),
};

constexpr ZI_CR_SETTING_ENTRY kKdfSettings[] = {integer(30017), integer(45002), bytes(30016), bytesSetOnly(30015)};

template <std::size_t N>
constexpr ZI_CR_SETTING_TABLE tableOf(const ZI_CR_SETTING_ENTRY (&entries)[N]) {
    // N is deduced from the array, so the count follows the entries when a table grows:
    // kDigestSettings gives {2, kDigestSettings}. Only the address is kept, so the array must
    // outlive the table, which the namespace-scope arrays here do.
    return {static_cast<std::int32_t>(N), entries};
}

// ---- method tables ----

using NewFn = decltype(Z_CR_METHOD::create);
using InitFn = decltype(Z_CR_METHOD::init);
using QueryFn = decltype(Z_CR_METHOD::query);

// Only creation, init and query differ between kinds; the remaining slots are the shared functions
// of crypto objects. The kind in the header is what Z_CR_INFO_KIND reports and what
// zi_cr_obj_duplicate passes to the creator.
constexpr Z_CR_METHOD methodOf(std::int32_t kind, NewFn create, InitFn init, QueryFn query) {
    return {{1, kind},          create,           zi_cr_obj_duplicate, zi_cr_obj_free,
            zi_cr_obj_set_info, zi_cr_obj_get_info, zi_cr_obj_control,  init,
            query,              zi_cr_obj_error_note};
}

// Position carries meaning: kModules[n] points at kMethods[n], and kindItem takes kModules[kind -
// 1], so kind 8 gets the key generation row at index 7. A row inserted in the middle would shift
// every kind after it.
constexpr Z_CR_METHOD kMethods[ZI_CR_KIND_COUNT] = {
    methodOf(Z_CR_KIND_ASYM, zi_cr_asym_new, zi_cr_asym_init, zi_cr_asym_query),
    methodOf(Z_CR_KIND_CIPHER, zi_cr_cipher_new, zi_cr_cipher_init, zi_cr_cipher_query),
    methodOf(Z_CR_KIND_DIGEST, zi_cr_obj_new, zi_cr_digest_init, zi_cr_digest_query),
    methodOf(Z_CR_KIND_RANDOM, zi_cr_obj_new, zi_cr_random_init, zi_cr_random_query),
    methodOf(Z_CR_KIND_KAGREE, zi_cr_obj_new, zi_cr_kagree_init, zi_cr_kagree_query),
    methodOf(Z_CR_KIND_SIGNATURE, zi_cr_obj_new, zi_cr_signature_init, zi_cr_signature_query),
    methodOf(Z_CR_KIND_MAC, zi_cr_obj_new, zi_cr_mac_init, zi_cr_mac_query),
    methodOf(Z_CR_KIND_KEYGEN, zi_cr_obj_new, zi_cr_keygen_init, zi_cr_keygen_query),
    methodOf(Z_CR_KIND_PARAMGEN, zi_cr_obj_new, zi_cr_paramgen_init, zi_cr_paramgen_query),
    methodOf(Z_CR_KIND_KDF, zi_cr_obj_new, zi_cr_kdf_init, zi_cr_kdf_query),
    methodOf(Z_CR_KIND_KEYWRAP, zi_cr_keywrap_new, zi_cr_keywrap_init, zi_cr_keywrap_query),
};

// The flags steer zi_cr_obj_new. ZI_CR_MODULE_TAKES_LOCKS makes it fetch the context's locks for
// the object, and ZI_CR_MODULE_BIND_AT_CREATION makes it run init at once instead of query. The
// key wrap row has an empty table, so a lookup there finds no entry and ids outside the common set
// are refused until an implementation is bound.
constexpr ZI_CR_KIND_MODULE kModules[ZI_CR_KIND_COUNT] = {
    {&kMethods[0], tableOf(kAsymSettings), 0},
    {&kMethods[1], tableOf(kCipherSettings), 0},
    {&kMethods[2], tableOf(kDigestSettings), 0},
    {&kMethods[3], tableOf(kRandomSettings), ZI_CR_MODULE_TAKES_LOCKS},
    {&kMethods[4], tableOf(kKagreeSettings), 0},
    {&kMethods[5], tableOf(kSignatureSettings), 0},
    {&kMethods[6], tableOf(kMacSettings), 0},
    {&kMethods[7], tableOf(kKeygenSettings), 0},
    {&kMethods[8], tableOf(kParamgenSettings), 0},
    {&kMethods[9], tableOf(kKdfSettings), ZI_CR_MODULE_BIND_AT_CREATION},
    {&kMethods[10], {0, nullptr}, 0},
};

// The request decides what `out` must point to: a method pointer, a 32-bit integer or a settings
// table pointer. The pointers lead into the constant tables above, so the receiver must neither
// change nor free them. An unknown request leaves `out` untouched.
[[nodiscard]] int kindModuleGet(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    const auto* module = static_cast<const ZI_CR_KIND_MODULE*>(item->data);
    switch (request) {
    case ZI_RES_REQ_DATA:
        *static_cast<const Z_CR_METHOD**>(out) = module->method;
        return 0;
    case ZI_CR_REQ_MODULE_FLAGS:
        *static_cast<std::int32_t*>(out) = module->moduleFlags;
        return 0;
    case ZI_CR_REQ_SETTINGS:
        *static_cast<const ZI_CR_SETTING_TABLE**>(out) = &module->settings;
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

constexpr Z_RES_ITEM kindItem(std::int32_t kind, std::uint64_t extra = 0) {
    // The mask has the bit numbered by the kind, while the data index is one lower: kind 3 gives
    // mask 8 and &kModules[2].
    return {ZI_RES_CR_GLUE, ZI_RES_CR_KIND_MODULE, (std::uint64_t{1} << kind) | extra, &ZI_PROVIDER_DEFAULT,
            kindModuleGet, nullptr, &kModules[kind - 1]};
}

// The items are stored in kind order because zi_cr_kind_item indexes them by kind - 1. Kind 8 also
// carries bit 32, so its mask is 0x100000100.
constexpr Z_RES_ITEM kKindItems[ZI_CR_KIND_COUNT] = {
    kindItem(1), kindItem(2), kindItem(3), kindItem(4), kindItem(5),  kindItem(6),
    kindItem(7), kindItem(8, std::uint64_t{1} << 32), kindItem(9), kindItem(10), kindItem(11),
};

// The context module's data is its method table, which lives in the module's own file.
[[nodiscard]] int contextModuleGet(const Z_RES_ITEM*, std::int32_t request, void* out) {
    // The item parameter is ignored because kContextModuleItem has null data; the method table is
    // obtained by a call when it is asked for.
    if (request != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    *static_cast<const Z_CR_CTX_METHOD**>(out) = zi_cr_ctx_method();
    return 0;
}

constexpr Z_RES_ITEM kContextModuleItem = {ZI_RES_CR_GLUE, ZI_RES_CR_CTX_MODULE, 0, &ZI_PROVIDER_DEFAULT,
                                           contextModuleGet, nullptr, nullptr};

}  // namespace

const Z_RES_ITEM* zi_cr_ctx_module_item() { return &kContextModuleItem; }

const Z_RES_ITEM* zi_cr_kind_item(std::int32_t kind) {
    // Kinds count from 1 and the array from 0, so kind 1 gives element 0, while kind 0 or one
    // above ZI_CR_KIND_COUNT gives nullptr. The item has static storage and is not the caller's to
    // free.
    return kind >= 1 && kind <= ZI_CR_KIND_COUNT ? &kKindItems[kind - 1] : nullptr;
}
