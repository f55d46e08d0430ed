// The whitener ("Whiten"), the user-callback source ("User Callback") and the fixed-bytes
// source.
//
// The whitener cycles through the sources chained after it until they credit the bits wanted,
// then condenses the collection with its derivation context (Hash_df) into exactly the bytes
// asked for. Its first collect primes it with a collection that is never output, and a
// collection equal to the one before it fails.

#include "base/secure_mem.h"
#include "base/status.h"
#include "z_data.h"
#include "kernel/kdf/kdf_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "provider/entropy/entropy_sources.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename State>
State* stateOf(Z_ENTROPY_SOURCE* source) {
    return static_cast<State*>(source->state);
}

ZiStatus answerName(void* answer, const char* name) {
    if (answer == nullptr) return ZI_ST_NULL_ARG;
    *static_cast<const char**>(answer) = name;
    return ZI_ST_OK;
}

// ---- "Whiten" ----------------------------------------------------------------------------------

constexpr char kWhitenName[] = "Whiten";

struct WhitenState {
    Z_KDF_CTX* kdf;
    std::uint8_t current[ZI_ENTROPY_COLLECTION];
    std::uint8_t previous[ZI_ENTROPY_COLLECTION];
    std::uint32_t previousLength;
    std::uint32_t primed;
};

// Cycles through the chain into `area` until the credited bits reach the bits wanted.
ZiStatus gather(Z_ENTROPY_SOURCE* whitener, std::uint32_t bitsWanted, std::uint8_t* area, std::uint32_t* length,
                std::uint32_t* credited) {
    std::uint32_t end = 0, bits = 0;
    while (bits < bitsWanted) {
        std::uint32_t passCredit = 0;
        for (Z_ENTROPY_SOURCE* source = whitener->next; source != nullptr && bits < bitsWanted; source = source->next) {
            if (end == ZI_ENTROPY_COLLECTION) return ZI_RAND_ST_SMALL_BUFFER;
            std::uint32_t got = 0, credit = 0;
            if (zi_entropy_source_collect(source, bitsWanted - bits, area + end, ZI_ENTROPY_COLLECTION - end, &got,
                                          &credit) != ZI_ST_OK) {
                continue;  // a failing source is skipped
            }
            end += std::min(got, ZI_ENTROPY_COLLECTION - end);
            bits += credit;
            passCredit += credit;
        }
        if (bits < bitsWanted && passCredit == 0) return ZI_RAND_ST_NOTHING_NEW;
    }
    *length = end;
    *credited = bits;
    return ZI_ST_OK;
}

ZiStatus whitenCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                       std::uint32_t* bytes, std::uint32_t* bits) {
    WhitenState* s = stateOf<WhitenState>(source);
    *bytes = *bits = 0;
    if (source->next == nullptr) return ZI_RAND_ST_EMPTY_CHAIN;
    if (s->kdf == nullptr) return ZI_ST_NO_METHOD;
    std::uint32_t length = 0, credited = 0;
    if (!s->primed) {
        if (ZiStatus rc = gather(source, bitsWanted, s->previous, &length, &credited)) return rc;
        s->previousLength = length;
        s->primed = 1;
    }
    ZiStatus rc = gather(source, bitsWanted, s->current, &length, &credited);
    if (rc == ZI_ST_OK && length == s->previousLength && std::memcmp(s->current, s->previous, length) == 0) {
        rc = ZI_ST_FAILED;  // the sources repeated themselves
    }
    if (rc == ZI_ST_OK) {
        std::memcpy(s->previous, s->current, length);
        s->previousLength = length;
        static const std::uint8_t kNothing = 0;
        rc = zi_kdf_ctx_set_inputs(s->kdf, length != 0 ? s->current : &kNothing, length, nullptr, 0, 0);
        ZI_KDF_ITEM item = {buffer, size};
        if (rc == ZI_ST_OK) rc = zi_kdf_ctx_derive(s->kdf, &item, 1);
    }
    zi_mem_wipe(s->current, sizeof s->current);
    if (rc != ZI_ST_OK) return rc;
    *bytes = size;
    *bits = credited;
    return ZI_ST_OK;
}

ZiStatus whitenGetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer) {
    if (id == ZI_ENTROPY_INFO_NAME) return answerName(answer, kWhitenName);
    if (id == ZI_ENTROPY_WHITEN) return ZI_ST_NOT_PROVIDED;
    return zi_entropy_pass_get_info(source, id, argument, answer);
}

ZiStatus whitenSetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    if (id != ZI_ENTROPY_WHITEN) return zi_entropy_pass_set_info(source, id, argument, value);
    WhitenState* s = stateOf<WhitenState>(source);
    if (value == nullptr) return ZI_ST_NULL_ARG;
    if (argument == ZI_ENTROPY_ARG_WHITEN_METHOD) {
        return zi_kdf_ctx_new(&s->kdf, static_cast<const Z_KDF_METHOD*>(value), source->mem);
    }
    if (argument == ZI_ENTROPY_ARG_WHITEN_DIGEST) return zi_kdf_ctx_set_info(s->kdf, ZI_KDF_SET_DIGEST, 0, value);
    return ZI_ST_OK;
}

void whitenCleanup(Z_ENTROPY_SOURCE* source) {
    WhitenState* s = stateOf<WhitenState>(source);
    zi_release_done(zi_kdf_ctx_free(s->kdf));
    s->kdf = nullptr;
}

constexpr Z_ENTROPY_METHOD kWhiten = {
    nullptr, whitenCleanup, whitenCollect, nullptr, whitenGetInfo, whitenSetInfo, sizeof(WhitenState),
};

// ---- "User Callback" ----------------------------------------------------------------------------

constexpr char kCallbackName[] = "User Callback";

ZiStatus callbackCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                         std::uint32_t* bytes, std::uint32_t* bits) {
    auto* record = stateOf<ZI_ENTROPY_CALLBACK>(source);
    *bytes = *bits = 0;
    if (record->collect == nullptr) return ZI_ST_NO_METHOD;
    ZI_ENTROPY_REQUEST request = {buffer, size, bitsWanted};
    // The application's answer is a number of its own: it travels as a status, and the map
    // at the boundary turns any number it does not know into Z_ERR_FAILED.
    const ZiStatus rc{record->collect(record, 0, 0, &request)};
    if (rc != ZI_ST_OK) return rc;
    *bytes = std::min(request.size, size);  // an application cannot claim more than the buffer
    *bits = request.bits;
    return ZI_ST_OK;
}

ZiStatus callbackGetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer) {
    if (id == ZI_ENTROPY_INFO_NAME) return answerName(answer, kCallbackName);
    if (id == ZI_ENTROPY_USER_CALLBACK) return ZI_ST_NOT_PROVIDED;
    return zi_entropy_pass_get_info(source, id, argument, answer);
}

ZiStatus callbackSetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    if (id != ZI_ENTROPY_USER_CALLBACK || argument != 1) return zi_entropy_pass_set_info(source, id, argument, value);
    if (value == nullptr) return ZI_ST_NULL_ARG;
    std::memcpy(stateOf<ZI_ENTROPY_CALLBACK>(source), value, sizeof(ZI_ENTROPY_CALLBACK));
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kCallback = {
    nullptr, nullptr, callbackCollect, nullptr, callbackGetInfo, callbackSetInfo, sizeof(ZI_ENTROPY_CALLBACK),
};

// ---- the fixed-bytes source ------------------------------------------------------------------------

// Hands out the caller's bytes (held by reference); a request that outruns them is filled with
// zeros after a marker byte, the low byte of the bits wanted. It always reports the whole
// buffer and credits the bits wanted.
struct FixedState {
    const std::uint8_t* bytes;
    std::uint32_t left;
};

ZiStatus fixedCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t* bytes, std::uint32_t* bits) {
    FixedState* s = stateOf<FixedState>(source);
    const std::uint32_t n = std::min(size, s->left);
    if (n != 0) std::memcpy(buffer, s->bytes, n);
    s->bytes += n;
    s->left -= n;
    if (n < size) {
        std::memset(buffer + n, 0, size - n);
        buffer[n] = static_cast<std::uint8_t>(bitsWanted);
    }
    *bytes = size;
    *bits = bitsWanted;
    return ZI_ST_OK;
}

ZiStatus fixedSetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t, void* value) {
    if (id != ZI_ENTROPY_SET_FIXED) return ZI_ST_OK;
    const auto* given = static_cast<const Z_DATA*>(value);
    if (given == nullptr || (given->data == nullptr && given->length != 0)) return ZI_ST_NULL_ARG;
    FixedState* s = stateOf<FixedState>(source);
    s->bytes = given->data;
    s->left = given->length;
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kFixed = {
    nullptr, nullptr, fixedCollect, nullptr, nullptr, fixedSetInfo, sizeof(FixedState),
};

}  // namespace

const Z_ENTROPY_METHOD* zi_entropy_whiten_method() { return &kWhiten; }
const Z_ENTROPY_METHOD* zi_entropy_user_callback_method() { return &kCallback; }
const Z_ENTROPY_METHOD* zi_entropy_fixed_method() { return &kFixed; }
