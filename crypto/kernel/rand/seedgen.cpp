/*
 * Stretches seed material into a byte stream with a hash reached through the generator's update
 * and final pair. Seeding only feeds the open hash and marks it pending; the next output call
 * closes it into the state X, then hashes X once per block and steps X in between. phase counts
 * down from 2 over the first two seed calls and picks the step: plus one until it reaches 0, then
 * plus the constant C. The digest adapter at the end supplies the pair from a digest context and
 * owns the memory.
 */
#include "kernel/rand/seedgen.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kStartPhase = 2;
constexpr std::uint32_t kMaxLength = 64;

// X = X + addend, both big-endian numbers of `length` bytes, wrapping.
void addInto(std::uint8_t* x, const std::uint8_t* addend, std::uint32_t length) {
    // Works from the last byte up: 00 FF plus 00 01 gives 00 with carry 1, then 01, so 01 00. A
    // carry out of the first byte is dropped.
    unsigned carry = 0;
    for (std::uint32_t i = length; i-- > 0;) {
        unsigned sum = x[i] + addend[i] + carry;
        x[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
}

void increment(std::uint8_t* x, std::uint32_t length) {
    // Stops at the first byte that does not wrap: 01 FF becomes 02 00, and FF FF becomes 00 00.
    for (std::uint32_t i = length; i-- > 0;) {
        if (++x[i] != 0) break;
    }
}

struct DigestAdapter {
    // Must stay the first member: adapterOf casts a generator pointer straight back to the
    // adapter.
    Z_SEEDGEN generator;
    Z_DIGEST_CTX* digest;
    // Room for X, block and C at the largest digest length.
    std::uint8_t buffer[3 * kMaxLength];
};

DigestAdapter* adapterOf(Z_SEEDGEN* generator) { return reinterpret_cast<DigestAdapter*>(generator); }

ZiStatus digestUpdate(Z_SEEDGEN* generator, const std::uint8_t* bytes, std::uint32_t length) {
    return zi_digest_update(adapterOf(generator)->digest, bytes, length);
}

ZiStatus digestFinal(Z_SEEDGEN* generator, std::uint8_t* out) { return zi_digest_final(adapterOf(generator)->digest, out); }

}  // namespace

// The buffer must hold 3 * length bytes; for length 20, X is at 0, block at 20 and C at 40. ops is
// not set here and must be filled in before seeding or output. block and C need no clearing, as
// they are written before they are read.
void zi_seedgen_init(Z_SEEDGEN* generator, Z_MEM* mem, std::uint32_t length, std::uint8_t* buffer) {
    generator->pending = 0;
    generator->phase = kStartPhase;
    generator->length = length;
    generator->X = buffer;
    generator->block = buffer + length;
    generator->C = buffer + 2 * static_cast<std::size_t>(length);
    generator->unread = 0;
    generator->mem = mem;
    std::memset(generator->X, 0, length);
}

ZiStatus zi_seedgen_seed(Z_SEEDGEN* g, const std::uint8_t* bytes, std::uint32_t length) {
    if (g == nullptr || g->ops.update == nullptr || g->ops.final == nullptr) return ZI_ST_NO_METHOD;
    if (bytes == nullptr && length != 0) return ZI_ST_NULL_ARG;
    ZiStatus rc = ZI_ST_OK;
    if (g->phase == kStartPhase) {
        // The step after the second seed: the digest of nothing, made odd.
        rc = g->ops.final(g, g->C);
        if (rc != ZI_ST_OK) return rc;
        // Adding an odd C modulo a power of two visits every value of X before one repeats.
        g->C[g->length - 1] |= 0x01;
    }
    if (g->phase > 0) --g->phase;
    // Carries the old state into the new seed, so reseeding adds to it instead of replacing it.
    // While a seed is pending the hash is already open, and later seeds simply extend it.
    if (g->phase == 0 && !g->pending) rc = g->ops.update(g, g->X, g->length);
    if (rc == ZI_ST_OK && length != 0) rc = g->ops.update(g, bytes, length);
    if (rc == ZI_ST_OK) g->pending = 1;
    return rc;
}

ZiStatus zi_seedgen_output(Z_SEEDGEN* g, std::uint8_t* out, std::uint32_t length) {
    if (g == nullptr || g->ops.update == nullptr || g->ops.final == nullptr) return ZI_ST_NO_METHOD;
    if (out == nullptr && length != 0) return ZI_ST_NULL_ARG;
    const std::uint32_t L = g->length;
    ZiStatus rc = ZI_ST_OK;
    if (g->pending) {
        // No init follows, so final must leave the hash ready for the next update.
        rc = g->ops.final(g, g->X);
        if (rc != ZI_ST_OK) return rc;
        g->pending = 0;
        // Drops leftovers made from the old X, so that output after a seed depends on that seed.
        g->unread = 0;
    }
    std::uint32_t done = std::min(g->unread, length);
    // Unread bytes are the tail of block: with L = 20 and 5 unread, copying starts at offset 15.
    std::memcpy(out, g->block + (L - g->unread), done);
    g->unread -= done;
    // With L = 20 and nothing unread, a request for 30 makes two blocks and leaves 10 bytes, which
    // serve the next call before any hashing.
    while (done < length) {
        rc = g->ops.update(g, g->X, L);
        if (rc == ZI_ST_OK) rc = g->ops.final(g, g->block);
        if (rc != ZI_ST_OK) return rc;
        if (g->phase != 0) increment(g->X, L);
        else addInto(g->X, g->C, L);
        const std::uint32_t take = std::min(L, length - done);
        std::memcpy(out + done, g->block, take);
        done += take;
        g->unread = L - take;
    }
    return rc;
}

ZiStatus zi_seedgen_digest_new(Z_MEM* mem, const Z_DIGEST_METHOD* digest, Z_SEEDGEN** out) {
    if (mem == nullptr) return ZI_ST_NO_ALLOCATOR;
    if (digest == nullptr || out == nullptr) return ZI_ST_NULL_ARG;
    void* block = nullptr;
    ZiStatus rc = zi_mem_call_alloc(&block, sizeof(DigestAdapter), mem, ZI_MEM_ZERO);
    if (rc != ZI_ST_OK) return rc;
    auto* adapter = static_cast<DigestAdapter*>(block);
    rc = zi_digest_ctx_new(&adapter->digest, digest, mem);
    if (rc == ZI_ST_OK) rc = zi_digest_init(adapter->digest);  // started: the first update needs it
    std::int32_t length = 0;
    if (rc == ZI_ST_OK) rc = zi_digest_ctx_ctrl(adapter->digest, ZI_DIGEST_INFO_DIGEST_LENGTH, &length, nullptr);
    // A longer digest would overrun the adapter's buffer, which is sized for kMaxLength.
    if (rc == ZI_ST_OK && (length <= 0 || static_cast<std::uint32_t>(length) > kMaxLength)) rc = ZI_ST_BAD_PARAMETER;
    if (rc != ZI_ST_OK) {
        zi_release_done(zi_digest_ctx_free(adapter->digest));
        zi_release_done(zi_mem_call_free(adapter, mem));
        return rc;
    }
    zi_seedgen_init(&adapter->generator, mem, static_cast<std::uint32_t>(length), adapter->buffer);
    adapter->generator.ops = {digestUpdate, digestFinal};
    *out = &adapter->generator;
    return ZI_ST_OK;
}

// Takes only generators made by zi_seedgen_digest_new, since it frees the adapter around them.
void zi_seedgen_digest_free(Z_SEEDGEN* generator) {
    if (generator == nullptr) return;
    DigestAdapter* adapter = adapterOf(generator);
    // Fetched before the wipe, which clears the generator holding it together with X, C and any
    // unread output.
    Z_MEM* mem = generator->mem;
    zi_release_done(zi_digest_ctx_free(adapter->digest));
    zi_mem_wipe(adapter, sizeof *adapter);
    zi_release_done(zi_mem_call_free(adapter, mem));
}
