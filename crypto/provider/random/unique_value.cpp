// The unique-value generator (algorithm 20101): values that differ between calls, threads and
// objects, for nonces and initialisation vectors. A value is a digest of a tag, the time and
// the asking object's address, led (for values of 9 bytes and more) by 8 bytes that join the
// thread's id to a counter seeded once from the time.

#include "z_time.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "base/thread_id.h"
#include "z_cr.h"
#include "kernel/digest.h"
#include "provider/item_data.h"
#include "provider/random/random_glue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

struct ZI_UNIQUE_STATE {
    std::mutex lock;  // the counter is shared by every caller of the item
    std::uint32_t seeded;
    std::uint8_t counter[5];
};

namespace {

constexpr std::uint32_t kMaxValue = 64;
constexpr std::uint32_t kLead = 8;
constexpr std::uint8_t kTag[8] = {'Q', 'L', 'N', 'X', '-', 'S', 'W', 0};
constexpr std::int32_t kLibrary = 1;
constexpr std::int32_t kNoDigest = 1502;

struct Candidate {
    std::int32_t algorithm;
    std::uint32_t length;
};
constexpr Candidate kDigests[] = {{64, 20}, {162, 32}, {164, 64}};  // SHA1, SHA256, SHA512

// A kernel digest context for the first candidate long enough that the crypto context offers.
[[nodiscard]] int pickDigest(Z_CR_CTX* ctx, Z_MEM* mem, std::uint32_t wanted, Z_DIGEST_CTX** out) {
    for (const Candidate& c : kDigests) {
        if (c.length + kLead < wanted) continue;
        const Z_RES_ITEM* item = nullptr;
        if (Z_CR_CTX_get_resource(ctx, mem, ZI_RES_CR_IMPL, c.algorithm, static_cast<std::uint32_t>(ZI_PROV_DEFAULT_SET),
                                  nullptr, 0, nullptr, &item) != 0 ||
            item->getData == nullptr) {
            continue;
        }
        const Z_DIGEST_METHOD* method = nullptr;
        if (item->getData(item, ZI_PROV_REQ_DIGEST_METHOD, &method) != 0) continue;
        if (zi_digest_ctx_new(out, method, mem) == ZI_ST_OK) return 0;
    }
    return Z_ERR_NOT_AVAILABLE;
}

// The counter after adding one, behind the low 24 bits of the thread's id.
void leadBytes(ZI_UNIQUE_STATE* state, const std::uint8_t now[8], std::uint8_t lead[kLead]) {
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->seeded) {
        std::memcpy(state->counter, now + 3, sizeof state->counter);
        state->seeded = 1;
    }
    for (int i = 4; i >= 0; --i) {
        if (++state->counter[i] != 0) break;
    }
    const std::uint32_t thread = static_cast<std::uint32_t>(zi_thread_id());
    lead[0] = static_cast<std::uint8_t>(thread >> 16);
    lead[1] = static_cast<std::uint8_t>(thread >> 8);
    lead[2] = static_cast<std::uint8_t>(thread);
    std::memcpy(lead + 3, state->counter, sizeof state->counter);
}

struct Resources {
    Z_TIME_CTX* timeCtx = nullptr;
    Z_TIME* time = nullptr;
    Z_DIGEST_CTX* digest = nullptr;
    ~Resources() {
        zi_release_done(zi_digest_ctx_free(digest));
        Z_TIME_free(time);
        Z_TIME_CTX_free(timeCtx);
    }
};

[[nodiscard]] int timeNow(Z_TIME* time, std::uint8_t out[8]) {
    std::int32_t length = 0;
    int rc = Z_TIME_set_now(time);
    if (rc == 0) rc = Z_TIME_to_string(time, Z_TIME_FORM_SECONDS, out, &length, 8);
    return rc;
}

}  // namespace

ZI_UNIQUE_STATE zi_unique_state;

int zi_unique_value(const Z_RES_ITEM* item, Z_CR* asking, ZI_UNIQUE_OUTPUT* output) {
    if (item == nullptr || asking == nullptr || output == nullptr || (output->buffer == nullptr && output->length != 0)) {
        return Z_ERR_NULL_ARG;
    }
    if (output->length > kMaxValue) return Z_ERR_NOT_SUPPORTED;
    ZI_UNIQUE_STATE* state = nullptr;
    int rc = Z_RES_ITEM_get_extra(item, &state);
    if (rc != 0) return rc;
    Z_CR_CTX* crypto = nullptr;
    Z_LIB_CTX* lib = nullptr;
    rc = Z_CR_get_info(asking, Z_CR_INFO_CONTEXT, &crypto);
    if (rc == 0) rc = Z_CR_CTX_get_info(crypto, Z_CR_CTX_INFO_LIB_CTX, &lib);
    Resources r;
    if (rc == 0) rc = Z_TIME_CTX_new(lib, asking->mem, &r.timeCtx);
    if (rc == 0) rc = Z_TIME_new(r.timeCtx, asking->mem, 0, &r.time);
    if (rc != 0) return rc;
    if (pickDigest(crypto, asking->mem, output->length, &r.digest) != 0) {
        asking->method->errorNote(asking, kLibrary, kNoDigest, kNoDigest);
        return Z_ERR_NOT_AVAILABLE;
    }
    std::uint8_t now[8];
    rc = timeNow(r.time, now);
    if (rc == 0) rc = zi_err_map_status(zi_digest_init(r.digest));
    if (rc != 0) return rc;

    std::uint8_t lead[kLead];
    leadBytes(state, now, lead);
    const bool leads = output->length > kLead;
    ZiStatus st = ZI_ST_OK;
    if (leads) std::memcpy(output->buffer, lead, kLead);
    else st = zi_digest_update(r.digest, lead, kLead);

    const void* address = asking;
    std::uint8_t addressBytes[8];
    std::memcpy(addressBytes, &address, sizeof addressBytes);
    if (!st) st = zi_digest_update(r.digest, kTag, sizeof kTag);
    if (st) return zi_err_map_status(st);
    // The clock answers in library codes: they go back as they are, not through the map.
    if (int clock = timeNow(r.time, now)) return clock;
    st = zi_digest_update(r.digest, now, sizeof now);
    if (!st) st = zi_digest_update(r.digest, addressBytes, sizeof addressBytes);
    std::uint8_t digest[64];
    if (!st) st = zi_digest_final(r.digest, digest);
    if (st) return zi_err_map_status(st);
    const std::uint32_t offset = leads ? kLead : 0;
    std::memcpy(output->buffer + offset, digest, output->length - offset);
    zi_mem_wipe(digest, sizeof digest);
    return 0;
}

const ZI_UNIQUE_VALUE_RECORD zi_unique_value_record = {
    {{1, 0}, nullptr, nullptr, nullptr, nullptr, nullptr},
    zi_unique_value,
};
