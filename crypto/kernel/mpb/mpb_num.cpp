// Library-B numbers and context: records, growth, the temporaries stack, conversion, bits,
// shifts and comparison.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/mpb.h"
#include "kernel/mpb/word_method.h"

#include <cstring>

namespace {

// The largest number library B grows to: 2^20 words (64 Mbit), far beyond any key, and small
// enough that the byte size of a buffer always fits its 32-bit allocation size.
constexpr int kMaxWords = 1 << 20;

// Backs zi_mpb_one below. It is not const because a record's words pointer is writable, so nothing
// may store through that record: every user of the constant would see the change.
ZiWord one = 1;

}  // namespace

// With no memory object and the borrowed flag set, zi_mpb_grow refuses to enlarge this record and
// zi_mpb_free leaves its word alone.
const Z_MPB_INT zi_mpb_one = {nullptr, &one, 1, 1, 0, ZI_MPB_BORROWED};

// The first failure sticks: a later one does not replace it, and the return value is the stored
// status, which may differ from the one passed in.
ZiStatus zi_mpb_fail(Z_MPB_CTX* ctx, ZiStatus status) {
    if (ctx->status == 0) ctx->status = status;
    return ctx->status;
}

// Overwrites the record without freeing anything, so it must not be used on a number that still
// owns words. The buffer itself comes with the first zi_mpb_grow.
void zi_mpb_init(Z_MPB_INT* a, Z_MEM* mem) { *a = Z_MPB_INT{mem, nullptr, 0, 0, 0, 0}; }

// Takes no context, so a failure here is only returned and does not become sticky.
ZiStatus zi_mpb_record_alloc(void** out, std::size_t size, Z_MEM* mem) {
    *out = nullptr;
    if (mem == nullptr) return ZI_MPB_ST_NO_MEMORY_OBJECT;
    return zi_mem_call_alloc(out, static_cast<std::uint32_t>(size), mem, ZI_MEM_ZERO);
}

ZiStatus zi_mpb_new(Z_MPB_INT** out, Z_MEM* mem) {
    *out = nullptr;
    void* block = nullptr;
    if (ZiStatus rc = zi_mpb_record_alloc(&block, sizeof(Z_MPB_INT), mem)) return rc;
    auto* a = static_cast<Z_MPB_INT*>(block);
    zi_mpb_init(a, mem);
    // Must follow zi_mpb_init, which clears the flags. Without this mark zi_mpb_free would release
    // the words but leak the record.
    a->flags = ZI_MPB_HEAP;
    *out = a;
    return ZI_ST_OK;
}

// Two flags decide what is released: a borrowed buffer is neither wiped nor freed, and the record
// itself goes back to its memory object only if it was made on the heap.
void zi_mpb_free(Z_MPB_INT* a, std::uint32_t flags) {
    if (a == nullptr) return;
    const bool borrowed = (a->flags & ZI_MPB_BORROWED) != 0;
    if (a->words != nullptr && !borrowed) {
        // The capacity leaves out the spare word that zi_mpb_grow allocates, hence the + 1.
        if ((flags & ZI_MPB_WIPE) != 0) zi_mem_wipe(a->words, static_cast<std::size_t>(a->capacity + 1) * sizeof(ZiWord));
        (void)zi_mem_call_free(a->words, a->mem);
    }
    const bool heap = (a->flags & ZI_MPB_HEAP) != 0;
    // Read before the wipe below clears the record, since both the free and the rebinding still
    // need it.
    Z_MEM* mem = a->mem;
    if ((flags & ZI_MPB_WIPE) != 0) zi_mem_wipe(a, sizeof(*a));
    if (heap) {
        (void)zi_mem_call_free(a, mem);
    } else if ((flags & ZI_MPB_WIPE) == 0) {
        // An embedded record stays usable: bound to its memory object, without words.
        a->words = nullptr;
        a->used = a->capacity = a->sign = 0;
    } else {
        a->mem = mem;
    }
}

// Makes room for at least `words` words and never shrinks. If the capacity already suffices it
// returns at once and leaves `used` as it was, even with keep 0, so callers set `used` themselves.
ZiStatus zi_mpb_grow(Z_MPB_INT* a, int words, int keep, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (words <= a->capacity) return ZI_ST_OK;
    if ((a->flags & ZI_MPB_BORROWED) != 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BORROWED_BUFFER);
    if (a->mem == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_MEMORY_OBJECT);
    // At the limit the request below is (2^20 + 1) * 8 = 8388616 bytes, which fits 32 bits.
    if (words > kMaxWords) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_SIZE);
    void* block = nullptr;
    // One word more than the recorded capacity is allocated; each wipe of the buffer has to count
    // it too.
    const auto bytes = static_cast<std::uint32_t>((words + 1) * sizeof(ZiWord));
    // The new buffer is obtained before the old one is touched, so a failed allocation leaves the
    // number intact. No zeroing is requested, so callers must write words before they read them.
    if (ZiStatus rc = zi_mem_call_alloc(&block, bytes, a->mem, 0)) return zi_mpb_fail(ctx, rc);
    auto* fresh = static_cast<ZiWord*>(block);
    if (keep != 0 && a->words != nullptr && a->used > 0) {
        std::memcpy(fresh, a->words, static_cast<std::size_t>(a->used) * sizeof(ZiWord));
    }
    if (a->words != nullptr) {
        // The old buffer may hold key material, so it is wiped before it goes back to the
        // allocator, whatever `keep` says.
        zi_mem_wipe(a->words, static_cast<std::size_t>(a->capacity + 1) * sizeof(ZiWord));
        (void)zi_mem_call_free(a->words, a->mem);
    }
    a->words = fresh;
    a->capacity = words;
    if (keep == 0) a->used = 0;
    return ZI_ST_OK;
}

// ---- the context ---------------------------------------------------------------------------------

void zi_mpb_ctx_init(Z_MPB_CTX* ctx, Z_MEM* mem) {
    std::memset(static_cast<void*>(ctx), 0, sizeof(*ctx));
    ctx->mem = mem;
    // The temporaries start without buffers and get them from this memory object as they grow.
    for (Z_MPB_INT& t : ctx->temporaries) zi_mpb_init(&t, mem);
}

ZiStatus zi_mpb_ctx_new(Z_MPB_CTX** out, Z_MEM* mem) {
    *out = nullptr;
    void* block = nullptr;
    if (ZiStatus rc = zi_mpb_record_alloc(&block, sizeof(Z_MPB_CTX), mem)) return rc;
    auto* ctx = static_cast<Z_MPB_CTX*>(block);
    zi_mpb_ctx_init(ctx, mem);
    // Set after the initialisation, which zeroes the whole context including its flags.
    ctx->flags = ZI_MPB_CTX_OWNED;
    *out = ctx;
    return ZI_ST_OK;
}

void zi_mpb_ctx_free(Z_MPB_CTX* ctx, std::uint32_t flags) {
    if (ctx == nullptr) return;
    for (Z_MPB_INT& t : ctx->temporaries) {
        zi_mpb_free(&t, flags);
        // This also drops the memory object, so a caller-owned context needs zi_mpb_ctx_init
        // before its temporaries can grow again.
        std::memset(static_cast<void*>(&t), 0, sizeof(t));
    }
    if ((ctx->flags & ZI_MPB_CTX_OWNED) != 0) {
        Z_MEM* mem = ctx->mem;
        zi_mem_wipe(ctx, sizeof(*ctx));
        (void)zi_mem_call_free(ctx, mem);
    }
}

// A null selector clears the selector but keeps the progress callback and random set earlier.
ZiStatus zi_mpb_ctx_set_word_method(Z_MPB_CTX* ctx, Z_WORD_SELECTOR* selector) {
    if (ctx->status) return ctx->status;
    ctx->selector = selector;
    if (selector != nullptr) {
        ctx->progress = selector->progress;
        ctx->random = selector->random;
    }
    return ZI_ST_OK;
}

// Hands out `count` neighbouring temporaries, reached as first[0] to first[count - 1]. They read
// as zero but keep the buffers of earlier use, so repeated operations need fewer allocations.
ZiStatus zi_mpb_ctx_take(Z_MPB_CTX* ctx, int count, Z_MPB_INT** first) {
    *first = nullptr;
    if (ctx->status) return ctx->status;
    // Comparing with the space left, rather than adding count to top, keeps a huge count from
    // overflowing the int.
    if (ctx->top < 0 || count > ZI_MPB_TEMPORARIES - ctx->top) return zi_mpb_fail(ctx, ZI_MPB_ST_OVERFLOW);
    *first = &ctx->temporaries[ctx->top];
    for (int i = 0; i < count; ++i) {
        ctx->temporaries[ctx->top + i].used = 0;
        ctx->temporaries[ctx->top + i].sign = 0;
    }
    ctx->top += count;
    return ZI_ST_OK;
}

// Gives the temporary at top + index without reserving it: top does not move, so a later take can
// hand out the same record.
Z_MPB_INT* zi_mpb_ctx_peek(Z_MPB_CTX* ctx, int index) {
    const int slot = ctx->top + index;
    if (slot < 0 || slot >= ZI_MPB_TEMPORARIES) {
        // The status sticks in the context; the caller sees the null.
        static_cast<void>(zi_mpb_fail(ctx, ZI_MPB_ST_OVERFLOW));
        return nullptr;
    }
    Z_MPB_INT* t = &ctx->temporaries[slot];
    t->used = 0;
    t->sign = 0;
    return t;
}

// ---- conversion and bits ---------------------------------------------------------------------------

void zi_mpb_normalise(Z_MPB_INT* a) {
    while (a->used > 0 && a->words[a->used - 1] == 0) --a->used;
    if (a->used == 0) a->sign = 0;
}

ZiStatus zi_mpb_from_bytes(Z_MPB_INT* a, const std::uint8_t* bytes, std::uint32_t length, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // Also keeps length + 7 below from wrapping round.
    if (length > static_cast<std::uint32_t>(kMaxWords) * 8) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_SIZE);
    const int words = static_cast<int>((length + 7) / 8);
    if (ZiStatus rc = zi_mpb_grow(a, words, 0, ctx)) return rc;
    // Word i holds the bytes ending (8 i) bytes before the end.
    for (int i = 0; i < words; ++i) {
        ZiWord w = 0;
        // For 10 bytes there are two words: word 0 takes bytes 2 to 9, and word 1 takes bytes 0
        // and 1.
        const std::int64_t end = static_cast<std::int64_t>(length) - 8 * i;
        const std::int64_t start = end - 8 < 0 ? 0 : end - 8;
        for (std::int64_t j = start; j < end; ++j) w = (w << 8) | bytes[j];
        a->words[i] = w;
    }
    a->used = words;
    zi_mpb_normalise(a);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_to_bytes(std::uint32_t* length, std::uint8_t* buffer, std::uint32_t capacity, const Z_MPB_INT* a,
                         Z_MPB_CTX* ctx) {
    // The length is worked out before the status check, so it is reported even in a failed
    // context. Zero needs 0 bytes, and a null buffer just asks for the size.
    const auto needed = static_cast<std::uint32_t>((zi_mpb_num_bits(a) + 7) / 8);
    if (length != nullptr) *length = needed;
    if (ctx->status) return ctx->status;
    if (buffer == nullptr) return ZI_ST_OK;
    if (capacity < needed) return zi_mpb_fail(ctx, ZI_MPB_ST_BUFFER_TOO_SMALL);
    for (std::uint32_t i = 0; i < needed; ++i) {
        const std::uint32_t k = needed - 1 - i;  // byte k from the low end
        buffer[i] = static_cast<std::uint8_t>(a->words[k / 8] >> (8 * (k % 8)));
    }
    return ZI_ST_OK;
}

// The builtin is undefined for zero, so zero is answered separately.
int zi_word_num_bits(ZiWord w) { return w == 0 ? 0 : 64 - __builtin_clzll(w); }

// Right only for a normalised number, whose top word is not zero.
int zi_mpb_num_bits(const Z_MPB_INT* a) {
    if (a == nullptr || a->used == 0) return 0;
    return 64 * (a->used - 1) + zi_word_num_bits(a->words[a->used - 1]);
}

ZiStatus zi_mpb_set_word_ctx(Z_MPB_INT* a, ZiWord value, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // Room for one word is made even for zero, so words[0] exists afterwards.
    if (ZiStatus rc = zi_mpb_grow(a, 1, 0, ctx)) return rc;
    a->words[0] = value;
    a->used = value != 0 ? 1 : 0;
    a->sign = 0;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_set_word(Z_MPB_INT* a, std::uint32_t value, Z_MPB_CTX* ctx) { return zi_mpb_set_word_ctx(a, value, ctx); }

ZiStatus zi_mpb_set_bit(Z_MPB_INT* a, int bit, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (bit < 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    const int word = bit / 64;
    if (word >= a->used) {
        if (ZiStatus rc = zi_mpb_grow(a, word + 1, 1, ctx)) return rc;
        // Grown or formerly used words hold old contents, so the gap up to the target word has to
        // be cleared. The bit set below then keeps the top word nonzero.
        for (int i = a->used; i <= word; ++i) a->words[i] = 0;
        a->used = word + 1;
    }
    a->words[word] |= static_cast<ZiWord>(1) << (bit % 64);
    return ZI_ST_OK;
}

int zi_mpb_test_bit(const Z_MPB_INT* a, int bit) {
    if (bit < 0 || bit / 64 >= a->used) return 0;
    return static_cast<int>((a->words[bit / 64] >> (bit % 64)) & 1);
}

void zi_mpb_clear_bit(Z_MPB_INT* a, int bit) {
    if (bit < 0 || bit / 64 >= a->used) return;
    a->words[bit / 64] &= ~(static_cast<ZiWord>(1) << (bit % 64));
    zi_mpb_normalise(a);
}

// Reduces the magnitude modulo 2^bits. For bits = 70 word 1 keeps its low 6 bits and the words
// above it are dropped.
void zi_mpb_mask_bits(Z_MPB_INT* a, int bits) {
    if (bits < 0) bits = 0;
    const int word = bits / 64;
    if (word >= a->used) return;
    if (bits % 64 != 0) {
        a->words[word] &= (static_cast<ZiWord>(1) << (bits % 64)) - 1;
        a->used = word + 1;
    } else {
        a->used = word;
    }
    zi_mpb_normalise(a);
}

ZiStatus zi_mpb_copy(Z_MPB_INT* dst, const Z_MPB_INT* src, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (dst == src) return ZI_ST_OK;
    // At least one word is requested so that the zero case below can write words[0].
    if (ZiStatus rc = zi_mpb_grow(dst, src->used > 0 ? src->used : 1, 0, ctx)) return rc;
    if (src->used > 0) {
        std::memcpy(dst->words, src->words, static_cast<std::size_t>(src->used) * sizeof(ZiWord));
    } else {
        dst->words[0] = 0;
    }
    dst->used = src->used;
    dst->sign = src->sign;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_lshift(Z_MPB_INT* r, const Z_MPB_INT* a, int n, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (n < 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    if (a->used == 0) return zi_mpb_set_word(r, 0, ctx);
    const int words = n / 64, bits = n % 64;
    const int used = a->used;
    const int sign = a->sign;
    // When r is a, growing replaces the source buffer as well, so its words must be carried over.
    if (ZiStatus rc = zi_mpb_grow(r, used + words + 1, r == a ? 1 : 0, ctx)) return rc;
    // From the top down, so r may be a.
    r->words[used + words] = 0;
    for (int i = used - 1; i >= 0; --i) {
        const ZiWord w = a->words[i];
        // A shift by 64 is undefined, so whole-word moves go separately. For n = 70, word i lands
        // in word i + 1 and its top 6 bits in word i + 2, which the previous pass has already
        // assigned.
        if (bits != 0) {
            r->words[i + words + 1] |= w >> (64 - bits);
            r->words[i + words] = w << bits;
        } else {
            r->words[i + words] = w;
        }
    }
    for (int i = 0; i < words; ++i) r->words[i] = 0;
    r->used = used + words + 1;
    r->sign = sign;
    zi_mpb_normalise(r);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_rshift(Z_MPB_INT* r, const Z_MPB_INT* a, int n, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (n < 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    const int words = n / 64, bits = n % 64;
    // Every word is shifted out, so the result is zero whatever the sign was.
    if (words >= a->used) {
        if (ZiStatus rc = zi_mpb_set_word(r, 0, ctx)) return rc;
        return ZI_ST_OK;
    }
    const int used = a->used - words;
    if (r != a) {
        if (ZiStatus rc = zi_mpb_grow(r, used, 0, ctx)) return rc;
        r->sign = a->sign;
    }
    // From the bottom up, so r may be a.
    for (int i = 0; i < used; ++i) {
        ZiWord w = a->words[i + words] >> bits;
        // Brings in the low bits of the next word up; the top word has none, and with bits = 0 the
        // shift would be by 64.
        if (bits != 0 && i + words + 1 < a->used) w |= a->words[i + words + 1] << (64 - bits);
        r->words[i] = w;
    }
    r->used = used;
    zi_mpb_normalise(r);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_rshift1(Z_MPB_INT* r, const Z_MPB_INT* a, Z_MPB_CTX* ctx) { return zi_mpb_rshift(r, a, 1, ctx); }

// ---- comparison ---------------------------------------------------------------------------------

namespace {

// Comparing word counts first relies on both numbers being normalised. Only the sign of the result
// has meaning, not its size.
int cmpMagnitude(const Z_MPB_INT* a, const Z_MPB_INT* b) {
    if (a->used != b->used) return a->used - b->used;
    return zi_word_cmp(a->words, b->words, a->used);
}

}  // namespace

int zi_mpb_cmp_mag(const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    // A failed context gives 0, the same as equality, so callers must look at the status before
    // trusting a match.
    if (ctx->status) return 0;
    return cmpMagnitude(a, b);
}

int zi_mpb_cmp(const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return 0;
    if (a->sign != b->sign) return a->sign == 0 ? 1 : -1;
    const int magnitude = cmpMagnitude(a, b);
    // Of two negative numbers the one with the larger magnitude is the smaller.
    return a->sign == 0 ? magnitude : -magnitude;
}

int zi_mpb_cmp_word(const Z_MPB_INT* a, ZiWord w, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status.number();
    if (w == 0) return a->used != 0 ? 1 : 0;
    if (a->used > 1 || (a->used == 1 && a->words[0] > w)) return 1;
    return -1;
}
