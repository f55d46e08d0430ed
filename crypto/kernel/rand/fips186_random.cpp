// "FIPS 186-2 SHA-1 Random": the generator of FIPS 186-2 Appendix 3.1 with a b-byte XKEY and
// G built from the SHA-1 compression (Appendix 3.3). Each output block is x0 || x1, both made
// with the same buffered XSEED; a continuous test compares whole blocks (the first block is
// computed and kept, not output), and a key check refuses an XSEED equal to the key.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "z_data.h"
#include "kernel/digest.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <algorithm>
#include <cstring>

namespace {

// Also the SHA-1 message block size, so a key of the largest length still fits the one compression
// in g.
constexpr std::uint32_t kMaxKey = 64;
constexpr std::uint32_t kX = 20;             // one x: the SHA-1 chaining value
constexpr std::uint32_t kBlock = 2 * kX;     // x0 || x1
constexpr std::uint32_t kDefaultSetting = 40;
// More than the 39 bytes that can be left unread from a block, so a round of this size computes at
// least one new block and so uses up the buffered XSEED.
constexpr std::uint32_t kSeedRound = 64;     // bytes generated per round of a long seed

struct Fips186State {
    Z_DIGEST_CTX* sha1;
    std::uint8_t key[kMaxKey];   // as given, for the key check
    std::uint8_t xkey[kMaxKey];
    std::uint32_t b;             // key length in bytes; 0: no key
    std::uint8_t xseed[kMaxKey];
    std::uint32_t xseedLength;
    std::uint8_t block[kBlock];
    // Bytes at the end of `block` not handed out yet.
    std::uint32_t unread;
    // Stored and reported; the blocks generated stay kBlock bytes long.
    std::uint32_t blockSetting;
};

constexpr const char* kName = "FIPS 186-2 SHA-1 Random";

Fips186State* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<Fips186State>(ctx); }

ZiStatus fipsInit(Z_RAND_CTX* ctx) {
    stateOf(ctx)->blockSetting = kDefaultSetting;
    return ZI_ST_OK;
}

void fipsCleanup(Z_RAND_CTX* ctx) {
    zi_release_done(zi_digest_ctx_free(stateOf(ctx)->sha1));
    stateOf(ctx)->sha1 = nullptr;
}

// G(t, c): the SHA-1 compression of c padded with zeros to 64 bytes, from the initial value.
ZiStatus g(Fips186State* s, const std::uint8_t* c, std::uint8_t* x) {
    // The core is driven directly because a normal digest would append SHA-1's own padding and
    // length. The caller must have made sure that sha1 is set.
    const Z_DIGEST_CORE* core = s->sha1->method->core;
    std::uint8_t m[64] = {};
    std::memcpy(m, c, s->b);
    ZiStatus rc = core->init(s->sha1->core, 0);
    if (rc == ZI_ST_OK) rc = core->compress(s->sha1->core, m, sizeof m);
    if (rc == ZI_ST_OK) rc = core->output(s->sha1->core, x);
    zi_mem_wipe(m, sizeof m);
    return rc;
}

// a = a + addend (right-aligned, addendLength bytes) + extra, modulo 2^(8 * length).
void addRightAligned(std::uint8_t* a, std::uint32_t length, const std::uint8_t* addend, std::uint32_t addendLength,
                     unsigned extra) {
    // `extra` enters as the first carry, and a carry out of the top byte is dropped, which is the
    // modulo. For a = 00 FF, addend 01 and extra 1, the last byte sums to 0x101, so it becomes 01
    // and carries 1, giving 01 01.
    unsigned carry = extra;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t at = length - 1 - i;
        unsigned sum = a[at] + carry;
        if (i < addendLength) sum += addend[addendLength - 1 - i];
        a[at] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
}

// One block x0 || x1 into `out`; the XSEED buffer is emptied afterwards.
ZiStatus computeBlock(Fips186State* s, std::uint8_t* out) {
    std::uint8_t xval[kMaxKey];
    ZiStatus rc = ZI_ST_OK;
    for (int j = 0; rc == ZI_ST_OK && j < 2; ++j) {
        // The second pass starts from the XKEY that the first one advanced, so x1 differs in input
        // from x0 although XSEED is the same.
        std::memcpy(xval, s->xkey, s->b);
        addRightAligned(xval, s->b, s->xseed, s->xseedLength, 0);
        rc = g(s, xval, out + j * kX);
        if (rc == ZI_ST_OK) {
            // XKEY = 1 + XKEY + x mod 2^(8b).
            addRightAligned(s->xkey, s->b, out + j * kX, std::min(kX, s->b), 1);
        }
    }
    zi_mem_wipe(xval, sizeof xval);
    // Done on failure too: a buffered seed is used for one block at most.
    zi_mem_wipe(s->xseed, sizeof s->xseed);
    s->xseedLength = 0;
    return rc;
}

// The next block through the continuous test.
ZiStatus testedBlock(Z_RAND_CTX* ctx, Fips186State* s) {
    std::uint8_t fresh[kBlock];
    ZiStatus rc = computeBlock(s, fresh);
    // Compared before the copy below replaces the previous block. The failure flag makes later
    // requests fail until the test is set again.
    if (rc == ZI_ST_OK && !(ctx->flags & ZI_RAND_TEST_OFF) && std::memcmp(fresh, s->block, kBlock) == 0) {
        ctx->flags |= ZI_RAND_TEST_FAILED;
        rc = ZI_ST_FAILED;
    }
    if (rc == ZI_ST_OK) std::memcpy(s->block, fresh, kBlock);
    zi_mem_wipe(fresh, sizeof fresh);
    return rc;
}

ZiStatus fipsGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    Fips186State* s = stateOf(ctx);
    if (outLength != nullptr) *outLength = 0;
    // Until a key is set there is no XKEY to generate from.
    if (s->b == 0) return ZI_RAND_ST_NOTHING_NEW;
    if (s->sha1 == nullptr) return ZI_ST_NO_METHOD;
    if (!(ctx->flags & ZI_RAND_KEY_CHECK_OFF)) {
        if (ctx->flags & ZI_RAND_KEY_CHECK_FAIL) return ZI_ST_FAILED;
        // Only a full-length XSEED can match. A refusal leaves it buffered, so further requests
        // and seeds are refused too until the key changes, the check is turned off or the block
        // length is set.
        if (s->xseedLength == s->b && std::memcmp(s->xseed, s->key, s->b) == 0) return ZI_ST_FAILED;
    }
    if (!(ctx->flags & ZI_RAND_TEST_OFF)) {
        if (ctx->flags & ZI_RAND_TEST_FAILED) return ZI_ST_FAILED;
        if (!(ctx->flags & ZI_RAND_FIRST_BLOCK_HELD)) {
            // The first block only primes the test.
            if (ZiStatus rc = computeBlock(s, s->block)) return rc;
            // Nothing of the priming block may be handed out, so the loop below has to make a new
            // one. That block has no XSEED left, as the priming block consumed it.
            s->unread = 0;
            ctx->flags |= ZI_RAND_FIRST_BLOCK_HELD;
        }
    }
    if (wanted != 0 && out == nullptr) return ZI_ST_NULL_ARG;
    std::uint32_t done = std::min(s->unread, wanted);
    // Leftovers sit at the end of the block. A first request for 50 bytes takes 40 and then 10,
    // leaving 30 unread; the next request starts at offset 40 - 30 = 10.
    std::memcpy(out, s->block + (kBlock - s->unread), done);
    s->unread -= done;
    while (done < wanted) {
        if (ZiStatus rc = testedBlock(ctx, s)) {
            s->unread = 0;
            // The bytes written before the failure are still reported.
            if (outLength != nullptr) *outLength = done;
            return rc;
        }
        const std::uint32_t take = std::min(kBlock, wanted - done);
        std::memcpy(out + done, s->block, take);
        done += take;
        s->unread = kBlock - take;
    }
    if (outLength != nullptr) *outLength = wanted;
    return ZI_ST_OK;
}

// Generates `count` bytes and throws them away: absorbs the buffered XSEED into XKEY.
ZiStatus discard(Z_RAND_CTX* ctx, std::uint32_t count) {
    // `count` must not exceed this buffer; the callers pass a key length or kSeedRound, both at
    // most 64.
    std::uint8_t scratch[kSeedRound];
    std::uint32_t got = 0;
    ZiStatus rc = fipsGenerate(ctx, scratch, &got, count);
    zi_mem_wipe(scratch, sizeof scratch);
    return rc;
}

ZiStatus fipsSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    Fips186State* s = stateOf(ctx);
    if (length == 0) return ZI_ST_OK;
    if (bytes == nullptr) return ZI_ST_NULL_ARG;
    // A full buffer has to be absorbed before more can be taken. If b is 20 and 30 bytes are
    // unread, this discard computes no block and XSEED stays full; `take` is then 0 and the
    // 64-byte round below absorbs it.
    if (s->b != 0 && s->xseedLength == s->b) {
        if (ZiStatus rc = discard(ctx, s->b)) return rc;
    }
    // Short seeds add up in the buffer. With b = 20, a seed of 8 and then one of 30 bytes: 12 fill
    // the buffer, a round absorbs it, and the last 18 stay buffered. Without a key `take` is 0 and
    // the first round answers ZI_RAND_ST_NOTHING_NEW.
    std::uint32_t take = std::min(s->b - s->xseedLength, length);
    std::memcpy(s->xseed + s->xseedLength, bytes, take);
    s->xseedLength += take;
    bytes += take;
    length -= take;
    while (length > 0) {
        if (ZiStatus rc = discard(ctx, kSeedRound)) return rc;
        take = std::min(s->b, length);
        std::memcpy(s->xseed, bytes, take);
        s->xseedLength = take;
        bytes += take;
        length -= take;
    }
    return ZI_ST_OK;
}

ZiStatus fipsGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t, void* answer) {
    if (id == ZI_RAND_INFO_BLOCK_LENGTH) return zi_rand_answer(answer, stateOf(ctx)->blockSetting);
    if (id == ZI_RAND_INFO_NAME) return zi_rand_answer_text(answer, kName);
    return ZI_ST_NOT_PROVIDED;
}

ZiStatus setDigest(Z_RAND_CTX* ctx, Fips186State* s, const Z_DIGEST_METHOD* method) {
    if (method == nullptr) return ZI_ST_NULL_ARG;
    // g needs the bare compression and writes its result into 20-byte slots, so another digest
    // length would not fit the block layout.
    if (method->core == nullptr || method->digestLength != kX) return ZI_ST_BAD_PARAMETER;
    Z_DIGEST_CTX* made = nullptr;
    // Made before the old context is freed, so a failure keeps the digest in use.
    ZiStatus rc = zi_digest_ctx_new(&made, method, ctx->mem);
    if (rc != ZI_ST_OK) return rc;
    zi_release_done(zi_digest_ctx_free(s->sha1));
    s->sha1 = made;
    return ZI_ST_OK;
}

ZiStatus setKey(Fips186State* s, const Z_DATA* given) {
    if (given == nullptr || (given->data == nullptr && given->length != 0)) return ZI_ST_NULL_ARG;
    if (given->length > kMaxKey) return ZI_ST_BAD_PARAMETER;
    // The whole arrays are wiped, so a shorter key leaves no tail of the longer one before it. An
    // empty key is accepted and returns the generator to its keyless state.
    zi_mem_wipe(s->key, sizeof s->key);
    zi_mem_wipe(s->xkey, sizeof s->xkey);
    if (given->length != 0) {
        std::memcpy(s->key, given->data, given->length);
        std::memcpy(s->xkey, given->data, given->length);
    }
    s->b = given->length;
    // Keeps xseedLength within b; otherwise b - xseedLength in fipsSeed would wrap around.
    if (s->xseedLength > s->b) s->xseedLength = s->b;
    return ZI_ST_OK;
}

void setTest(Z_RAND_CTX* ctx, Fips186State* s, std::int32_t argument, const void* value) {
    if (argument == 0) {
        ctx->flags |= ZI_RAND_TEST_OFF;
    } else if (value != nullptr) {
        // Here the argument is the number of bytes given, capped at one block. The next block is
        // compared with them, so no priming block is made.
        std::memcpy(s->block, value, std::min<std::uint32_t>(static_cast<std::uint32_t>(argument), kBlock));
        ctx->flags |= ZI_RAND_FIRST_BLOCK_HELD;
    } else if (argument == 2) {
        ctx->flags |= ZI_RAND_TEST_FAILED;
    } else {
        // Turning the test on also clears an earlier failure.
        ctx->flags &= ~(ZI_RAND_TEST_OFF | ZI_RAND_TEST_FAILED);
    }
}

void setKeyCheck(Z_RAND_CTX* ctx, std::int32_t argument) {
    if (argument == 0) {
        ctx->flags |= ZI_RAND_KEY_CHECK_OFF;
    } else if (argument == 2) {
        // Forces the refusal: requests fail as long as the flag stands, whatever the XSEED.
        ctx->flags |= ZI_RAND_KEY_CHECK_FAIL;
    } else {
        ctx->flags &= ~(ZI_RAND_KEY_CHECK_OFF | ZI_RAND_KEY_CHECK_FAIL);
    }
}

ZiStatus fipsSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    Fips186State* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_SET_TEST: setTest(ctx, s, argument, value); return ZI_ST_OK;
    case ZI_RAND_SET_KEY_CHECK: setKeyCheck(ctx, argument); return ZI_ST_OK;
    case ZI_RAND_SET_BLOCK_LENGTH:
        // A new block length takes the key and everything made from it away.
        s->blockSetting = static_cast<std::uint32_t>(argument);
        zi_mem_wipe(s->xseed, sizeof s->xseed);
        zi_mem_wipe(s->block, sizeof s->block);
        zi_mem_wipe(s->key, sizeof s->key);
        zi_mem_wipe(s->xkey, sizeof s->xkey);
        // With b at 0, requests answer ZI_RAND_ST_NOTHING_NEW until a key is set again. The digest
        // stays.
        s->xseedLength = s->unread = s->b = 0;
        return ZI_ST_OK;
    case ZI_RAND_FIPS186:
        if (argument == ZI_RAND_SUB_DIGEST) return setDigest(ctx, s, static_cast<const Z_DIGEST_METHOD*>(value));
        if (argument == ZI_RAND_SUB_K) return setKey(s, static_cast<const Z_DATA*>(value));
        return ZI_ST_NOT_PROVIDED;
    default: return ZI_ST_NOT_PROVIDED;
    }
}

// The size must be that of the type stateOf casts to, as the methods share that block.
constexpr Z_RAND_METHOD kFips186 = {
    fipsInit, fipsCleanup, fipsGenerate, fipsSeed, nullptr, fipsGetInfo, fipsSetInfo, nullptr, sizeof(Fips186State),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_fips186_method() { return &kFips186; }
