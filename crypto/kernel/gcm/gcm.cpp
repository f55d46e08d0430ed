// The GCM records: key set-up (the inner counter context, H and the GHASH table), IV and J0,
// additional data and data through one partial-block buffer, and the tag. The inner counter
// context keeps its running state in the GCM feedback area, so the whole message state can be
// saved and restored.

#include "kernel/gcm/gcm.h"
#include "kernel/gcm/gcm_internal.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/info_answers.h"
#include "kernel/modes/combined_ids.h"
#include "kernel/state_fields.h"
#include "base/cpu_features.h"

#include <cstdio>
#include <cstring>

using namespace zi_gcm;

namespace {

constexpr std::uint32_t kDirectionQuery = 0x8;
constexpr std::uint32_t kResetNothing = 0x2;
constexpr std::uint32_t kTagLength = 16;

State* stateOf(Z_CIPHER_CTX* ctx) { return static_cast<State*>(ctx->state); }
const ZI_GCM_BLOCK_TABLE* tableOf(const Z_CIPHER_METHOD* m) {
    return static_cast<const ZI_GCM_BLOCK_TABLE*>(m->blockTable);
}

void inc32(std::uint8_t block[16]) {
    // Only the last four bytes count, big-endian, and the carry stops at byte 12: ff ff ff ff
    // becomes 00 00 00 00 and the first twelve bytes stay as they are.
    for (int i = 15; i >= 12; --i) {
        if (++block[i] != 0) break;
    }
}

// The inner counter mode's keystream for one counter block, on a scratch area so that the
// message's counter state stays untouched.
ZiStatus keystreamBlock(State* s, const std::uint8_t counter[16], std::uint8_t out[16]) {
    ZI_CTR_FEEDBACK scratch{};
    std::memcpy(scratch.counter, counter, 16);
    static constexpr std::uint8_t kZero[16] = {};
    // Counter mode XORs its keystream onto the input, so a zero block gives the bare encrypted
    // counter. Key set-up gets H this way, and computeTag the block that masks the tag.
    ZiStatus rc = s->inner->update(s->ctr, out, kZero, 16, &scratch);
    zi_mem_wipe(&scratch, sizeof scratch);
    return rc;
}

void absorb(State* s, Feedback* fb, const std::uint8_t* data, std::uint32_t length) {
    // Bytes left from an earlier call are completed to a block first. With 10 buffered and 30 new
    // bytes, 6 fill the block, 16 are absorbed directly and 8 stay buffered.
    if (fb->partialCount != 0) {
        std::uint32_t take = 16 - fb->partialCount < length ? 16 - fb->partialCount : length;
        std::memcpy(fb->partial + fb->partialCount, data, take);
        fb->partialCount += take;
        data += take;
        length -= take;
        // The input is used up here. Going on would set partialCount to the remaining length, 0,
        // and lose the buffered bytes.
        if (fb->partialCount < 16) return;
        s->ghash->absorb(fb->x, fb->partial, 16, s->table);
        fb->partialCount = 0;
    }
    std::uint32_t whole = length & ~15u;
    if (whole != 0) s->ghash->absorb(fb->x, data, whole, s->table);
    fb->partialCount = length - whole;
    if (fb->partialCount != 0) std::memcpy(fb->partial, data + whole, fb->partialCount);
}

// The partial block, zero-padded.
void absorbPartial(State* s, Feedback* fb) {
    // Input that ended on a block boundary must not add a block of zeros, which would change the
    // hash.
    if (fb->partialCount == 0) return;
    std::memset(fb->partial + fb->partialCount, 0, 16 - fb->partialCount);
    s->ghash->absorb(fb->x, fb->partial, 16, s->table);
    zi_mem_wipe(fb->partial, 16);
    fb->partialCount = 0;
}

ZiStatus gcmReset(Z_CIPHER_CTX* ctx, void* feedback, std::uint32_t flags) {
    if (flags & kResetNothing) return ZI_ST_OK;
    State* s = stateOf(ctx);
    auto* fb = static_cast<Feedback*>(feedback);
    // Without a finished key set-up there may be no inner context to reset.
    if (s->flags & kTableReady) {
        if (ZiStatus rc = s->inner->reset(s->ctr, &fb->ctr, 0)) return rc;
    }
    fb->partialCount = 0;
    fb->aadLength = 0;
    fb->dataLength = 0;
    zi_mem_wipe(fb->x, sizeof fb->x);
    zi_mem_wipe(fb->partial, sizeof fb->partial);
    // J0, its encrypted block and the IV flag are kept, so the message can start again under the
    // same IV.
    fb->flags &= static_cast<std::uint8_t>(~(kTagDone | kResetDue));
    if (fb->phase != kNoIv) fb->phase = kAad;
    return ZI_ST_OK;
}

ZiStatus runDueReset(Z_CIPHER_CTX* ctx, Feedback* fb) {
    // Setting a direction or an IV only marks the reset as due; the first update or the end of the
    // additional data carries it out.
    return (fb->flags & kResetDue) ? gcmReset(ctx, fb, 0) : ZI_ST_OK;
}

int gcmDirection(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t*, std::uint32_t, std::uint32_t direction,
                 std::uint32_t flags) {
    auto* fb = static_cast<Feedback*>(feedback);
    // A query returns the stored direction and leaves the message state alone.
    if (flags & kDirectionQuery) return fb->direction & 1;
    fb->direction = static_cast<std::uint16_t>(direction & 1);
    // With both IV and key in place, setting the direction begins a new message, so input counts
    // as additional data again.
    if ((fb->flags & kIvSet) && (stateOf(ctx)->flags & kTableReady)) fb->phase = kAad;
    fb->flags = static_cast<std::uint8_t>((fb->flags | kEj0Due | kResetDue) & ~kTagDone);
    return 0;
}

ZiStatus gcmSetIv(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    if (iv == nullptr) return ZI_ST_NULL_ARG;
    State* s = stateOf(ctx);
    auto* fb = static_cast<Feedback*>(feedback);
    // The inner context receives the first counter below, so it has to exist, though for a 12-byte
    // IV it needs no key yet.
    if (!(s->flags & kInnerExists)) return ZI_ST_KEY_MISSING;
    // An empty IV would make every message under the key share one counter sequence.
    if (ivLength == 0) return ZI_ST_BAD_LENGTH;
    // For 12 bytes J0 is the IV followed by the 32-bit number 1. No GHASH is involved, so this
    // path works before the table is ready.
    if (ivLength == 12) {
        std::memcpy(fb->j0, iv, 12);
        static constexpr std::uint8_t kOne[4] = {0, 0, 0, 1};
        std::memcpy(fb->j0 + 12, kOne, 4);
    } else {
        // GHASH of the IV, zero-padded, and of a block holding its length in bits.
        if (!(s->flags & kTableReady)) return ZI_ST_KEY_MISSING;
        std::uint8_t j0[16] = {};
        s->ghash->absorb(j0, iv, ivLength, s->table);
        std::uint8_t lengths[16] = {};
        // Widened before the multiplication, since 32 bits could overflow. The length goes
        // big-endian into the last eight bytes: a 16-byte IV gives 128, so lengths[15] is 0x80 and
        // the rest zero.
        std::uint64_t bits = std::uint64_t{ivLength} * 8;
        for (int i = 0; i < 8; ++i) lengths[15 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
        s->ghash->absorb(j0, lengths, 16, s->table);
        std::memcpy(fb->j0, j0, 16);
        zi_mem_wipe(j0, sizeof j0);
    }
    std::uint8_t first[16];
    std::memcpy(first, fb->j0, 16);
    // J0 itself is kept for the tag, so the data starts one counter later: at 2 for a 12-byte IV.
    inc32(first);
    ZiStatus rc = s->inner->setIv(s->ctr, &fb->ctr, first, 16);
    zi_mem_wipe(first, sizeof first);
    if (rc != ZI_ST_OK) return rc;
    fb->phase = kAad;
    fb->flags = static_cast<std::uint8_t>((fb->flags | kIvSet | kEj0Due | kResetDue) & ~kTagDone);
    return ZI_ST_OK;
}

ZiStatus gcmKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                     std::uint32_t flags) {
    State* s = stateOf(ctx);
    const ZI_GCM_BLOCK_TABLE* table = tableOf(ctx->method);
    if (s->ghash == nullptr) s->ghash = table->ghash;

    // An inner context is made when there is none yet or when ZI_CIPHER_CTRL_SET_INNER has left
    // another mode pending; the pending one goes before the table's default.
    if (s->ctr == nullptr || s->pending != nullptr || !(s->flags & kInnerExists)) {
        const Z_CIPHER_METHOD* inner = s->pending != nullptr ? s->pending : table->inner();
        if (ZiStatus rc = zi_cipher_ctx_new(&s->ctr, inner, ctx->mem)) return rc;
        s->inner = inner;
        s->pending = nullptr;
        s->flags = (s->flags & ~kTableReady) | kInnerExists;
        // A new inner context has no key. If the caller brings none, the kept copy is used;
        // without a copy, set-up ends here and a later call with a key completes it.
        if (key == nullptr) {
            if (ctx->keyCopy == nullptr) return ZI_ST_OK;
            key = ctx->keyCopy;
            keyLength = ctx->keyLength != 0 ? ctx->keyLength : ctx->keyCopyLength;
        }
    } else if (key == nullptr) {
        // The inner context stands and there is no new key, so the present H and table remain in
        // use.
        return ZI_ST_OK;
    }

    // The inner context is keyed on a scratch area: the message's counter state is not its.
    ZI_CTR_FEEDBACK scratch{};
    // The keep-key flag is masked out, so the inner context is not asked to hold a second copy of
    // the key.
    ZiStatus rc = zi_cipher_ctx_init(s->ctr, &scratch, key, keyLength, 1, flags & ~ZI_CIPHER_INIT_KEEP_KEY);
    zi_mem_wipe(&scratch, sizeof scratch);
    if (rc != ZI_ST_OK) return rc;
    static constexpr std::uint8_t kZeroCounter[16] = {};
    // H is the encryption of the all-zero block. It depends on the key alone, so it has to be made
    // again for each new key.
    if ((rc = keystreamBlock(s, kZeroCounter, s->h)) != ZI_ST_OK) return rc;
    // The table is allocated once and filled anew for later keys.
    if (s->table == nullptr) {
        if (ctx->mem == nullptr) return ZI_ST_NO_ALLOCATOR;
        if ((rc = zi_mem_call_alloc(&s->table, s->ghash->tableSize, ctx->mem, ZI_MEM_ZERO)) != ZI_ST_OK) return rc;
    }
    s->ghash->precompute(s->table, s->h);
    // The other methods read this flag as the sign that inner key, H and table can be used, so it
    // is set after precompute.
    s->flags |= kTableReady;
    return ZI_ST_OK;
}

ZiStatus gcmUpdate(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, void* feedback) {
    State* s = stateOf(ctx);
    auto* fb = static_cast<Feedback*>(feedback);
    // This comes before the phase is read, because a due reset puts the message back to its
    // additional data and clears the counts.
    if (ZiStatus rc = runDueReset(ctx, fb)) return rc;
    if (fb->phase == kNoIv || !(s->flags & kTableReady)) return ZI_ST_NOT_READY;
    // An empty update changes nothing; in particular it does not end the additional data.
    if (length == 0) return ZI_ST_OK;
    if (fb->phase == kAad) {
        // The lengths are 32-bit byte counts: more would make a wrong tag.
        if (length > 0xFFFFFFFFu - fb->aadLength) return ZI_ST_BAD_LENGTH;
        fb->aadLength += length;
        // Additional data is only hashed, and out is not written. Input is treated as data once
        // ZI_CIPHER_CTRL_END_AAD has changed the phase.
        absorb(s, fb, in, length);
        return ZI_ST_OK;
    }
    // Compared by subtraction, because the sum itself could wrap around in 32 bits.
    if (length > 0xFFFFFFFFu - fb->dataLength) return ZI_ST_BAD_LENGTH;
    fb->dataLength += length;
    if (fb->direction & 1) {
        // GHASH runs over the ciphertext, so when encrypting the output has to be written before
        // it is absorbed.
        if (ZiStatus rc = s->inner->update(s->ctr, out, in, length, &fb->ctr)) return rc;
        absorb(s, fb, out, length);
        return ZI_ST_OK;
    }
    // When decrypting, the ciphertext is the input. It is absorbed first, because an in-place call
    // overwrites it in the next step.
    absorb(s, fb, in, length);
    return s->inner->update(s->ctr, out, in, length, &fb->ctr);
}

ZiStatus computeTag(Z_CIPHER_CTX* ctx, Feedback* fb) {
    State* s = stateOf(ctx);
    // The encrypted J0 is made once and kept until a new IV, direction or inner mode marks it as
    // due again.
    if (fb->flags & kEj0Due) {
        if (!(fb->flags & kIvSet) || !(s->flags & kTableReady)) return ZI_ST_NOT_READY;
        if (ZiStatus rc = keystreamBlock(s, fb->j0, fb->ej0)) return rc;
        fb->flags &= static_cast<std::uint8_t>(~kEj0Due);
    }
    // The last partial block is padded here so that the lengths get a block of their own. If the
    // additional data was never ended, it is that data which is padded.
    absorbPartial(s, fb);
    std::uint8_t lengths[16];
    // Byte counts become 64-bit bit counts, additional data in the first half. 20 and 60 bytes
    // give 160 and 480, so lengths[7] is 0xa0, lengths[14] is 0x01 and lengths[15] is 0xe0.
    std::uint64_t aadBits = std::uint64_t{fb->aadLength} * 8, dataBits = std::uint64_t{fb->dataLength} * 8;
    for (int i = 0; i < 8; ++i) {
        lengths[7 - i] = static_cast<std::uint8_t>(aadBits >> (8 * i));
        lengths[15 - i] = static_cast<std::uint8_t>(dataBits >> (8 * i));
    }
    // This changes the running hash, so a second pass would give another tag; gcmControl looks at
    // kTagDone before it calls here.
    s->ghash->absorb(fb->x, lengths, 16, s->table);
    for (int i = 0; i < 16; ++i) fb->tag[i] = fb->ej0[i] ^ fb->x[i];
    // Only a tag that was computed counts as done: a failed attempt must not leave one that a
    // later call would hand out.
    fb->flags |= kTagDone;
    return ZI_ST_OK;
}

// A restored state's numbers that index memory: the partial count and the inner counter
// mode's position and width. ZI_ST_BAD_DATA for a number out of range.
ZiStatus checkImported(const Feedback* fb) {
    // A full block is absorbed at once, so a valid partial count ends at 15. A larger one would
    // make absorb and absorbPartial write outside the 16-byte buffer.
    if (fb->partialCount > 15 || fb->phase > kData || fb->ctr.position > 15 || fb->ctr.width > 16) {
        return ZI_ST_BAD_DATA;
    }
    return ZI_ST_OK;
}

ZiStatus gcmControl(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void* feedback, std::int32_t id,
                    std::int32_t* value, void** pointer) {
    if (id == ZI_CIPHER_INFO_USABLE) return zi_answer_number(value, 1);
    if (id == ZI_CIPHER_INFO_NAME) {
        // Without a context only the record's own name can be given. With one, the name is built
        // in the state, so the pointer lasts no longer than the state and the text is rewritten by
        // the next query.
        if (ctx == nullptr) return zi_answer_pointer(pointer, method->name);
        State* s = stateOf(ctx);
        if (s->ghash == nullptr || s->inner == nullptr) {
            std::snprintf(s->name, sizeof s->name, "gcm");
        } else {
            std::snprintf(s->name, sizeof s->name, "gcm(%s,%s)", s->ghash->name, s->inner->name);
        }
        return zi_answer_pointer(pointer, s->name);
    }
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    State* s = stateOf(ctx);
    // Callers may pass their own feedback area; without one, the context's is used.
    auto* fb = static_cast<Feedback*>(feedback != nullptr ? feedback : ctx->feedback);
    switch (id) {
    case ZI_CIPHER_CTRL_SET_IV:
        if (value == nullptr || pointer == nullptr) return ZI_ST_NULL_ARG;
        return gcmSetIv(ctx, fb, static_cast<const std::uint8_t*>(*pointer), static_cast<std::uint32_t>(*value));
    case ZI_CIPHER_CTRL_END_AAD:
        // Ending the additional data twice is allowed and must not pad or change the phase again.
        if (fb->phase == kData) return ZI_ST_OK;
        if (ZiStatus rc = runDueReset(ctx, fb)) return rc;
        if (fb->phase != kAad || !(s->flags & kTableReady)) return ZI_ST_NOT_READY;
        // Padding here makes the ciphertext start on a new GHASH block, as GCM requires.
        absorbPartial(s, fb);
        fb->phase = kData;
        return ZI_ST_OK;
    case ZI_CIPHER_CTRL_SET_INNER: {
        if (pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
        auto* inner = static_cast<const Z_CIPHER_METHOD*>(*pointer);
        if (inner == s->inner && s->pending == nullptr) return ZI_ST_OK;
        // The inner mode is handed a whole 16-byte counter block as its IV, so only counter modes
        // that take one of that size will do.
        if (!(inner->flags & ZI_CIPHER_MODE_CTR) || inner->ivLength != 16) return ZI_ST_WRONG_MODE;
        s->pending = inner;
        // The change is only noted here and gcmKeySetup carries it out. Clearing the flags and the
        // phase stops updates until the key set-up has run and a new IV is set.
        s->flags &= ~(kTableReady | kInnerExists);
        fb->phase = kNoIv;
        fb->flags |= kEj0Due | kResetDue;
        return ZI_ST_OK;
    }
    case ZI_CIPHER_CTRL_TAG:
        // Without a value and a pointer this is the check of a restored state.
        if (value == nullptr && pointer == nullptr) return checkImported(fb);
        if (fb->phase != kAad && fb->phase != kData) return ZI_ST_NOT_READY;
        // The first request computes the tag; later ones for the same message copy the stored one.
        if (!(fb->flags & kTagDone)) {
            if (ZiStatus rc = computeTag(ctx, fb)) return rc;
        }
        if (value == nullptr || pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
        *value = kTagLength;
        std::memcpy(*pointer, fb->tag, kTagLength);
        return ZI_ST_OK;
    case ZI_CIPHER_CTRL_TAG_LENGTH: return zi_answer_number(value, kTagLength);
    // A pending mode is reported even before key set-up has put it to use.
    case ZI_CIPHER_CTRL_INNER: return zi_answer_pointer(pointer, s->pending != nullptr ? s->pending : s->inner);
    default: return zi_answer_nothing(value, pointer);
    }
}

ZiStatus gcmCleanup(Z_CIPHER_CTX* ctx) {
    State* s = stateOf(ctx);
    if (s == nullptr) return ZI_ST_OK;
    // The table is derived from H, so it is wiped as it is freed. Its size comes from s->ghash, so
    // this must happen before the state is wiped below.
    if (s->table != nullptr) zi_mem_free_wipe(ctx->mem, s->table, s->ghash != nullptr ? s->ghash->tableSize : 0);
    zi_release_done(zi_cipher_ctx_free(s->ctr));
    zi_mem_wipe(s, sizeof *s);
    return ZI_ST_OK;
}

// "gcm x86 intel" is usable only with both the AES instructions and the carry-less multiply;
// it passes every other id to the GCM control.
ZiStatus niInfo(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void* feedback, std::int32_t id, std::int32_t* value,
                void** pointer) {
    if (id == ZI_CIPHER_INFO_USABLE) return zi_answer_number(value, zi_cpu_has_feature(ZI_CPU_AES | ZI_CPU_PCLMUL));
    return gcmControl(method, ctx, feedback, id, value, pointer);
}

// Key length, key copy, status word; then the feedback area and the inner counter mode's.
constexpr std::uint32_t rel(std::uint32_t kind, std::uint32_t stored, std::uint32_t memory, std::uint32_t offset,
                            std::uint32_t count) {
    return zi_field(kind, stored, memory, offset, count, true);
}
// The inner counter state lies inside Feedback, so its fields are reached by adding their own
// offsets to this one.
constexpr std::uint32_t kCtrAt = offsetof(Feedback, ctr);

// The order and the stored widths here form the saved format, so changing either makes older
// states unreadable. The partial count takes four bytes in memory but one when stored, as it stays
// below 16. H and the GHASH table are not listed: key set-up makes them.
const std::uint32_t kDescriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 2, 4, offsetof(Z_CIPHER_CTX, keyLength), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(Z_CIPHER_CTX, keyCopy), 0),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, status), 1),
    zi_field(ZI_FIELD_ENTER_PTR, 8, 8, offsetof(Z_CIPHER_CTX, feedback), 1),
    rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(Feedback, direction), 1),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, j0), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, x), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, ej0), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, tag), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, partial), 16),
    rel(ZI_FIELD_NUMBERS, 1, 4, offsetof(Feedback, partialCount), 1),
    rel(ZI_FIELD_NUMBERS, 4, 4, offsetof(Feedback, aadLength), 1),
    rel(ZI_FIELD_NUMBERS, 4, 4, offsetof(Feedback, dataLength), 1),
    rel(ZI_FIELD_NUMBERS, 1, 1, offsetof(Feedback, flags), 1),
    rel(ZI_FIELD_NUMBERS, 1, 1, offsetof(Feedback, phase), 1),
    rel(ZI_FIELD_NUMBERS, 1, 1, kCtrAt + offsetof(ZI_CTR_FEEDBACK, direction), 1),
    rel(ZI_FIELD_ARRAY, 1, 1, kCtrAt + offsetof(ZI_CTR_FEEDBACK, counter), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, kCtrAt + offsetof(ZI_CTR_FEEDBACK, iv), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, kCtrAt + offsetof(ZI_CTR_FEEDBACK, keystream), 16),
    rel(ZI_FIELD_NUMBERS, 2, 2, kCtrAt + offsetof(ZI_CTR_FEEDBACK, width), 1),
    rel(ZI_FIELD_NUMBERS, 2, 2, kCtrAt + offsetof(ZI_CTR_FEEDBACK, position), 1),
    0,
};

// 2.16.840.1.101.3.4.1.6 (AES-128 in GCM).
constexpr std::uint8_t kOid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x06};

// Exportable, the name from the control slot, additional data ended by id 17.
constexpr std::uint32_t kFlags = 0x800ab;

const ZI_GCM_BLOCK_TABLE kPortableTable = {zi_gcm_ctr_method_select, zi_ghash_gf2_8k()};
const ZI_GCM_BLOCK_TABLE kNiTable = {zi_method_aes_ctr_x86_intel_len, zi_ghash_gf2_pclmulqdq()};

// Both records share their methods, sizes and descriptor and differ in the name, the block table
// and the info function. The values are matched by position, so they must follow the field order
// of Z_CIPHER_METHOD.
constexpr Z_CIPHER_METHOD gcmRecord(const char* name, const ZI_GCM_BLOCK_TABLE* table, Z_CIPHER_INFO_FN info) {
    return {name, sizeof kOid, kOid, 32, 16, 16, 1, 12, sizeof(State), sizeof(Feedback), 1, gcmDirection, gcmSetIv,
            gcmKeySetup, gcmReset, gcmUpdate, gcmCleanup, gcmControl, info, kFlags, table, kDescriptor, nullptr};
}

const Z_CIPHER_METHOD kPortable = gcmRecord("gcm 8k aes small", &kPortableTable, nullptr);
const Z_CIPHER_METHOD kNi = gcmRecord("gcm x86 intel", &kNiTable, niInfo);

}  // namespace

const Z_CIPHER_METHOD* zi_method_gcm_8k_aes_small() { return &kPortable; }
const Z_CIPHER_METHOD* zi_method_gcm_x86_intel() { return &kNi; }

const Z_CIPHER_METHOD* zi_gcm_method_select() {
    // The processor is asked through the record's own info function, so this choice and a direct
    // query of kNi agree.
    return zi_cipher_method_query_len(&kNi, nullptr, ZI_CIPHER_INFO_USABLE) != 0 ? &kNi : &kPortable;
}
