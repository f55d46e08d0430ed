// Settings handlers of their own: the symmetric cipher's fallback reads, its password-based
// parameter record and its saved state; digest and MAC lengths; the random kind's
// forwarding entries.

#include "objects/cr_internal.h"
#include "base/secure_mem.h"
#include "base/status.h"

#include <cstring>

namespace {

// The id under which restoreInto gives the implementation its own part of a saved state.
constexpr std::int32_t kSavedState = 30023;
constexpr std::uint8_t kStateFormat = 2;
// 1 + 4 + 1 + 4 bytes; the provider name starts right after them.
constexpr std::uint32_t kStateHeader = 10;  // format, algorithm, direction, name length
constexpr std::uint32_t kDirectionBits = ZI_CR_ENCRYPT | ZI_CR_DECRYPT;

// Each byte is widened before the shift, because a plain byte becomes a signed int and 0x80 << 24
// does not fit one. The bytes 00 00 01 02 give 258. The caller must have checked that four bytes
// are there.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Returns 0 only when an integer is stored under the id. If the item is missing or has another
// tag, out is left alone, so callers can go on to a fallback.
[[nodiscard]] int storedInt(Z_CR* object, std::int32_t id, void* out) {
    return zi_cr_item_int(zi_cr_stored(object, ZI_CR_CLASS_SETTING, id), static_cast<std::int32_t*>(out));
}

[[nodiscard]] int stateBad(Z_CR* object) {
    zi_cr_note(object, ZI_CR_REASON_STATE_BAD, ZI_CR_ROUTINE_CIPHER);
    return Z_ERR_INVALID_STATE;
}

// Binds the object to `item` (unless it is bound to it already) and hands it the state.
[[nodiscard]] int restoreInto(Z_CR* object, const Z_RES_ITEM* item, Z_DATA* state) {
    // An object already on this implementation keeps its binding and only gets new state.
    // Otherwise the old binding goes first, so a later failure leaves the object unbound, not back
    // on its former implementation.
    if (object->implItem != item) {
        if (object->impl != nullptr) zi_cr_unbind(object);
        int rc = zi_cr_bind(object, item, ZI_CR_ROUTINE_CIPHER, true);
        if (rc != 0) return rc;
        rc = zi_cr_impl_set_info(object, kSavedState, state);
        // A fresh binding that refused the state must not stay, or the object would look ready to
        // use without the state it was meant to carry.
        if (rc != 0) zi_cr_unbind(object);
        return rc;
    }
    return zi_cr_impl_set_info(object, kSavedState, state);
}

// Narrows the candidates in place to those whose provider has the given name, keeping their order.
// Without an argument the list is left as it is.
[[nodiscard]] int stateFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void* argument, const void*,
                              Z_RES_CANDIDATES* list) {
    const auto* name = static_cast<const ZI_PROVIDER_NAME*>(argument);
    if (name == nullptr) return 0;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const Z_PROVIDER* provider = list->items[i]->provider;
        // An empty name matches only a provider whose name is empty too, and memcmp is skipped
        // since the pointer is null then. A candidate with no provider never matches.
        bool same = provider != nullptr && provider->nameLength == name->length &&
                    (name->length == 0 || std::memcmp(provider->name, name->name, name->length) == 0);
        // kept never passes i, so no unread entry is overwritten. With A, B, C where B and C
        // match, B moves to 0, C to 1, and the count becomes 2.
        if (same) list->items[kept++] = list->items[i];
    }
    list->count = kept;
    return 0;
}

// A set or get that reaches a random entry while the object is unbound binds it first.
[[nodiscard]] int bindRandom(Z_CR* object) { return object->method->init(object, nullptr, nullptr); }

}  // namespace

const Z_RES_FILTER z_ck_cipher_state_filter = {1, "z_ck_cipher_state_filter", stateFilter, nullptr};

// Recognises the two cipher settings that act by spreading their value over other settings or by
// rebinding. It compares handler addresses, so another handler of that sort has to be added here.
bool zi_cr_setting_is_glue(const ZI_CR_SETTING_ENTRY* entry) {
    return entry != nullptr && (entry->set == zi_cr_cipher_set_pbe_params || entry->set == zi_cr_cipher_set_state);
}

int zi_cr_cipher_get_fallback(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    // A stored value wins. Any failure, including a stored item of another tag, leads to asking
    // the implementation's item instead.
    if (storedInt(object, entry->id, out) == 0) return 0;
    std::int32_t request = 0;
    switch (entry->id) {
    case 30002:
    case 41004: request = ZI_CR_REQ_CIPHER_KEY; break;
    case 41002: request = ZI_CR_REQ_CIPHER_PADDING; break;
    case 41005: request = ZI_CR_REQ_CIPHER_IV; break;
    case 41009: request = ZI_CR_REQ_CIPHER_BLOCK; break;
    default: return Z_ERR_BAD_TYPE;
    }
    return zi_cr_item_query(object, kDirectionBits, request, out);
}

// Cannot fail: a caller sees 0 both for an unset value and for a stored 0.
int zi_cr_cipher_get_or_zero(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    if (storedInt(object, entry->id, out) != 0) *static_cast<std::int32_t*>(out) = 0;
    return 0;
}

int zi_cr_cipher_set_pbe_params(Z_CR* object, const ZI_CR_SETTING_ENTRY*, void* value) {
    auto* params = static_cast<ZI_CR_PBE_PARAMS*>(value);
    if (params == nullptr) return Z_ERR_NULL_ARG;
    // Each member goes through the object's normal set info, so it is handled as if set alone. The
    // first failure stops the chain, and members set before it stay set.
    int rc = Z_CR_set_info(object, 30015, &params->password);
    if (rc == 0) rc = Z_CR_set_info(object, 30016, &params->salt);
    if (rc == 0) rc = Z_CR_set_info(object, 30017, &params->iterations);
    if (rc == 0 && object->algorithm == Z_ALG_PBES2) {
        rc = Z_CR_set_info(object, 45004, &params->prf);
        if (rc == 0) rc = Z_CR_set_info(object, 30019, &params->innerCipher);
    }
    return rc;
}

// Saved cipher state, integers big-endian: format (2), algorithm, direction byte, provider
// name length L, the name, then the implementation's own state (at least one byte).
int zi_cr_cipher_set_state(Z_CR* object, const ZI_CR_SETTING_ENTRY*, void* value) {
    const auto* blob = static_cast<const Z_DATA*>(value);
    if (blob == nullptr || blob->data == nullptr) {
        zi_cr_note(object, ZI_CR_REASON_STATE_NULL, ZI_CR_ROUTINE_CIPHER);
        return Z_ERR_NULL_ARG;
    }
    const std::uint8_t* p = blob->data;
    std::uint32_t length = blob->length;
    // The length is tested first so that p[0] and the header fields below are read only when all
    // ten bytes exist.
    if (length < kStateHeader || p[0] != kStateFormat) return stateBad(object);
    if (static_cast<std::int32_t>(bigEndian32(p + 1)) != object->algorithm) return stateBad(object);
    // Any non-zero byte means encrypt. The object's own flags must allow that direction, so a
    // decrypt-only object refuses an encrypting state.
    std::uint32_t direction = p[5] != 0 ? ZI_CR_ENCRYPT : ZI_CR_DECRYPT;
    if ((static_cast<std::uint32_t>(object->flags) & direction) == 0) return stateBad(object);
    std::uint32_t nameLength = bigEndian32(p + 6);
    // The subtraction cannot wrap, as length is at least 10 here, whereas adding the header to a
    // huge nameLength could. With 30 bytes, 20 remain: a name of 19 passes and leaves one byte of
    // state, a name of 20 is refused.
    if (nameLength >= length - kStateHeader) return stateBad(object);

    void* name = nullptr;
    if (nameLength != 0 && zi_mem_dup(object->mem, p + kStateHeader, nameLength, &name) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    ZI_PROVIDER_NAME provider{nameLength, static_cast<const char*>(name)};
    Z_RES_FILTER_PAIR pair{&z_ck_cipher_state_filter, &provider};
    const Z_RES_ITEM* item = nullptr;
    int rc = zi_cr_lookup(object, direction, &pair, &item);
    if (rc != 0) {
        zi_cr_note(object, ZI_CR_REASON_NOT_FOUND, ZI_CR_ROUTINE_CIPHER);
    } else if ((rc = zi_cr_startup(object, item)) != 0) {
        zi_cr_note(object, ZI_CR_REASON_STARTUP, ZI_CR_ROUTINE_CIPHER);
    } else {
        // The state points into the caller's blob and is not copied; the const_cast is there only
        // because Z_DATA has no const pointer.
        Z_DATA state{length - kStateHeader - nameLength, const_cast<std::uint8_t*>(p) + kStateHeader + nameLength};
        rc = restoreInto(object, item, &state);
    }
    // Reached after success and after failures of lookup, startup or restore alike, so the copied
    // name is released on each of them.
    if (name != nullptr) zi_mem_free_wipe(object->mem, name, nameLength);
    return rc;
}

int zi_cr_digest_get_len(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    if (storedInt(object, entry->id, out) == 0) return 0;
    switch (entry->id) {
    case 44002: return zi_cr_item_query(object, 0, ZI_CR_REQ_DIGEST_OUTPUT, out);
    case 44003: return zi_cr_item_query(object, 0, ZI_CR_REQ_DIGEST_BLOCK, out);
    default: return Z_ERR_BAD_TYPE;
    }
}

int zi_cr_mac_get_len(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    if (storedInt(object, entry->id, out) == 0) return 0;
    switch (entry->id) {
    case 44002: return zi_cr_item_query(object, 0, ZI_CR_REQ_MAC_OUTPUT, out);
    case 44003: return zi_cr_item_query(object, 0, ZI_CR_REQ_MAC_BLOCK, out);
    // An unknown id gives Z_ERR_NOT_SUPPORTED here but Z_ERR_BAD_TYPE in zi_cr_digest_get_len.
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cr_random_set(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    if (object->impl != nullptr) return 0;  // the object's set info spoke to the implementation
    int rc = bindRandom(object);
    return rc != 0 ? rc : zi_cr_impl_set_info(object, entry->id, value);
}

int zi_cr_random_set_object(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    if (object->impl != nullptr) return 0;
    // Stored before binding, so the held object is already among the settings when init runs. If
    // the bind fails, the setting remains stored.
    int rc = zi_cr_set_object(object, entry, value);
    if (rc == 0) rc = bindRandom(object);
    return rc != 0 ? rc : zi_cr_impl_set_info(object, entry->id, value);
}

// Reading has a side effect: an unbound object is bound, and a failed bind is returned as the
// result of the get.
int zi_cr_random_get(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    if (object->impl == nullptr) {
        int rc = bindRandom(object);
        if (rc != 0) return rc;
    }
    return zi_cr_impl_get_info(object, entry->id, out);
}
