#pragma once

// Math library B: signed multi-precision numbers (Z_MPB_INT) over the word kernels, and the
// working context (Z_MPB_CTX) with its stack of twelve temporaries and its sticky status.
//
// Every operation that takes a context returns at once with the context's status when it is
// already set, and writes its own failure there: a caller may run a sequence and test the
// status once at the end. Nothing in the library clears it; only the owner of a context does.
// Operations that take only numbers have no status.

#include "base/status.h"
#include "kernel/word/word.h"
#include "ZEL/Scoped.h"

#include <cstddef>
#include <cstdint>

struct Z_MEM;
struct Z_RAND_CTX;
struct Z_WORD_SELECTOR;
struct Z_WORD_METHOD;

// ---- statuses, named for what they mean in library B --------------------------------------

inline constexpr ZiStatus ZI_MPB_ST_CANCELLED{10004};          // the context's cancel request
inline constexpr ZiStatus ZI_MPB_ST_NO_METHOD_FOR_SIZE{10006};  // also a missing key part
inline constexpr ZiStatus ZI_MPB_ST_DIVISION_BY_ZERO{10007};    // also a zero modulus
inline constexpr ZiStatus ZI_MPB_ST_NO_INVERSE{10008};
inline constexpr ZiStatus ZI_MPB_ST_BAD_ENCODING{10009};
inline constexpr ZiStatus ZI_MPB_ST_NO_EXPONENT_CODE{10010};    // missing prepared state
inline constexpr ZiStatus ZI_MPB_ST_BUFFER_TOO_SMALL{10011};
inline constexpr ZiStatus ZI_MPB_ST_NULL{10012};
inline constexpr ZiStatus ZI_MPB_ST_BAD_SIZE{10013};
inline constexpr ZiStatus ZI_MPB_ST_NO_MEMORY_OBJECT{10014};
inline constexpr ZiStatus ZI_MPB_ST_NO_METHOD{10015};
inline constexpr ZiStatus ZI_MPB_ST_NO_RANDOM{10016};
inline constexpr ZiStatus ZI_MPB_ST_BAD_VALUE{10017};  // out of range, even modulus, negative, too short
inline constexpr ZiStatus ZI_MPB_ST_UNKNOWN_OPERATION{10018};
inline constexpr ZiStatus ZI_MPB_ST_UNKNOWN_INFO{10019};
inline constexpr ZiStatus ZI_MPB_ST_BORROWED_BUFFER{10020};
// A wrong operation code, a short random output, a counter overflow; and a borrower that
// would take a temporary beyond the twelfth.
inline constexpr ZiStatus ZI_MPB_ST_OVERFLOW{10021};
inline constexpr ZiStatus ZI_MPB_ST_NO_DIGEST{10036};
inline constexpr ZiStatus ZI_MPB_ST_NO_PUBLIC_EXPONENT{10042};

// ---- records ---------------------------------------------------------------------------------

inline constexpr std::uint32_t ZI_MPB_HEAP = 0x1;      // the record itself is heap-allocated
inline constexpr std::uint32_t ZI_MPB_BORROWED = 0x2;  // the word buffer is fixed: never grown or freed
inline constexpr std::uint32_t ZI_MPB_WIPE = 0x100;    // free flag: zero-fill before freeing

struct Z_MPB_INT {
    Z_MEM* mem;
    ZiWord* words;  // magnitude, least significant word first
    std::int32_t used;      // significant words; 0 is the value zero; the top used word is non-zero
    std::int32_t capacity;  // words available in the buffer
    std::int32_t sign;      // 0 non-negative, 1 negative
    std::uint32_t flags;
};

// The progress callback: its second pointer-sized word is the function; a non-zero answer stops
// the running operation and becomes its status.
struct Z_PROGRESS_CB {
    void* user;
    ZiStatus (*call)(Z_PROGRESS_CB* record, std::int32_t phase, std::int32_t counter, std::int32_t zero);
};

inline constexpr int ZI_MPB_TEMPORARIES = 12;
inline constexpr std::uint32_t ZI_MPB_CTX_OWNED = 0x1;
inline constexpr std::uint32_t ZI_MPB_CTX_CANCEL = 0x4000;  // honoured by the Montgomery exponentiation

struct Z_MPB_CTX {
    Z_MEM* mem;
    Z_WORD_SELECTOR* selector;
    std::int32_t top;  // index of the first free temporary
    Z_MPB_INT temporaries[ZI_MPB_TEMPORARIES];
    std::uint32_t flags;
    ZiStatus status;  // the sticky status
    Z_PROGRESS_CB* progress;
    Z_RAND_CTX* random;  // used when an operation is given no random
};

// ---- numbers ---------------------------------------------------------------------------------

// Binds an embedded number to a memory object: no words, used 0, capacity 0, sign 0, flags 0.
void zi_mpb_init(Z_MPB_INT* a, Z_MEM* mem);
[[nodiscard]] ZiStatus zi_mpb_new(Z_MPB_INT** out, Z_MEM* mem);
// A zero-filled record of `size` bytes for the library's _new calls: *out cleared first,
// ZI_MPB_ST_NO_MEMORY_OBJECT without a memory object, else the allocation's status.
[[nodiscard]] ZiStatus zi_mpb_record_alloc(void** out, std::size_t size, Z_MEM* mem);
// Frees the buffer unless borrowed and the record when heap-allocated; with ZI_MPB_WIPE the
// record and every capacity word are zero-filled first. Null accepted.
void zi_mpb_free(Z_MPB_INT* a, std::uint32_t flags);
// A number held in place is wiped when it goes: the numbers of key generation and RSA are secrets.
ZEL_VALUE_INIT(Z_MPB_INT, zi_mpb_init);
ZEL_VALUE_RELEASE(Z_MPB_INT, zi_mpb_free, ZI_MPB_WIPE);
// A capacity of at least `words`, allocating one spare word; keeps the value when `keep` is set.
// The old buffer is wiped before it is freed, since a number may hold a secret.
[[nodiscard]] ZiStatus zi_mpb_grow(Z_MPB_INT* a, int words, int keep, Z_MPB_CTX* ctx);

// ---- the context ---------------------------------------------------------------------------------

void zi_mpb_ctx_init(Z_MPB_CTX* ctx, Z_MEM* mem);
[[nodiscard]] ZiStatus zi_mpb_ctx_new(Z_MPB_CTX** out, Z_MEM* mem);
void zi_mpb_ctx_free(Z_MPB_CTX* ctx, std::uint32_t flags);  // null accepted
ZEL_VALUE_INIT(Z_MPB_CTX, zi_mpb_ctx_init);
ZEL_VALUE_RELEASE(Z_MPB_CTX, zi_mpb_ctx_free, ZI_MPB_WIPE);
// Stores the selector and takes its progress callback and default random.
[[nodiscard]] ZiStatus zi_mpb_ctx_set_word_method(Z_MPB_CTX* ctx, Z_WORD_SELECTOR* selector);

// Records a failure as the sticky status (the first one stays) and returns the sticky status.
ZiStatus zi_mpb_fail(Z_MPB_CTX* ctx, ZiStatus status);
// Reserves `count` temporaries at the stack top (each emptied: used 0, sign 0) and gives the
// first; ZI_MPB_ST_OVERFLOW (sticky) when the stack has fewer left. The caller restores
// ctx->top to the value it saw before, on every path.
[[nodiscard]] ZiStatus zi_mpb_ctx_take(Z_MPB_CTX* ctx, int count, Z_MPB_INT** first);
// The temporary `index` places above the stack top, emptied, without reserving it; null with
// ZI_MPB_ST_OVERFLOW (sticky) beyond the stack.
Z_MPB_INT* zi_mpb_ctx_peek(Z_MPB_CTX* ctx, int index);

// Restores the stack top on leaving a scope, whatever path leaves it.
class ZiMpbStackMark {
public:
    explicit ZiMpbStackMark(Z_MPB_CTX* ctx) : m_ctx(ctx), m_top(ctx->top) {}
    ~ZiMpbStackMark() { m_ctx->top = m_top; }
    ZiMpbStackMark(const ZiMpbStackMark&) = delete;
    ZiMpbStackMark& operator=(const ZiMpbStackMark&) = delete;

private:
    Z_MPB_CTX* m_ctx;
    std::int32_t m_top;
};

// ---- conversion and bits ---------------------------------------------------------------------------

[[nodiscard]] ZiStatus zi_mpb_from_bytes(Z_MPB_INT* a, const std::uint8_t* bytes, std::uint32_t length, Z_MPB_CTX* ctx);
// The minimal big-endian magnitude; the length is reported also for a null buffer or an error.
[[nodiscard]] ZiStatus zi_mpb_to_bytes(std::uint32_t* length, std::uint8_t* buffer, std::uint32_t capacity,
                                       const Z_MPB_INT* a, Z_MPB_CTX* ctx);
int zi_mpb_num_bits(const Z_MPB_INT* a);
int zi_word_num_bits(ZiWord w);
[[nodiscard]] ZiStatus zi_mpb_set_word(Z_MPB_INT* a, std::uint32_t value, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_set_word_ctx(Z_MPB_INT* a, ZiWord value, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_set_bit(Z_MPB_INT* a, int bit, Z_MPB_CTX* ctx);
int zi_mpb_test_bit(const Z_MPB_INT* a, int bit);
void zi_mpb_clear_bit(Z_MPB_INT* a, int bit);
void zi_mpb_mask_bits(Z_MPB_INT* a, int bits);
// Lowers the used count past zero top words; zero is made non-negative.
void zi_mpb_normalise(Z_MPB_INT* a);

[[nodiscard]] ZiStatus zi_mpb_copy(Z_MPB_INT* dst, const Z_MPB_INT* src, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_lshift(Z_MPB_INT* r, const Z_MPB_INT* a, int n, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_rshift(Z_MPB_INT* r, const Z_MPB_INT* a, int n, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_rshift1(Z_MPB_INT* r, const Z_MPB_INT* a, Z_MPB_CTX* ctx);

// ---- comparison ---------------------------------------------------------------------------------

// Negative, zero or positive; 0 while the status is set.
int zi_mpb_cmp(const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
int zi_mpb_cmp_mag(const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
// w below 2^32. For w = 0: 1 when a is non-zero, else 0; otherwise 1 when |a| > w, else -1.
int zi_mpb_cmp_word(const Z_MPB_INT* a, ZiWord w, Z_MPB_CTX* ctx);

// ---- arithmetic ---------------------------------------------------------------------------------

[[nodiscard]] ZiStatus zi_mpb_add(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_sub(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_add_mag(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
// |a| - |b| for |a| >= |b|; ZI_MPB_ST_BAD_VALUE when a has fewer used words than b.
[[nodiscard]] ZiStatus zi_mpb_sub_mag(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_double(Z_MPB_INT* r, const Z_MPB_INT* a, Z_MPB_CTX* ctx);
// Adds (subtract 0) or subtracts (subtract 1) the word in place.
[[nodiscard]] ZiStatus zi_mpb_add_word(Z_MPB_INT* a, int subtract, ZiWord w, Z_MPB_CTX* ctx);
// Remainder of |a| by a divisor below 2^32.
[[nodiscard]] ZiStatus zi_mpb_mod_word(ZiWord* out, const Z_MPB_INT* a, ZiWord divisor, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_sqr(Z_MPB_INT* r, const Z_MPB_INT* a, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_random_bits(Z_MPB_INT* r, Z_RAND_CTX* random, int bits, int top, int odd,
                                          Z_MPB_CTX* ctx);

// The constant one, read-only.
extern const Z_MPB_INT zi_mpb_one;
