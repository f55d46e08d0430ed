// RC5-32 (RFC 2040): key expansion, the block functions unrolled for each round count, and
// the records of the four modes. The schedule lives in a block of its own, sized for the
// round count, that the context owns: it is reused while large enough and wiped when
// replaced or when the context goes.

#include "kernel/rc5/rc5.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/modes/mode_records.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Start value and step of the fixed progression that fills the table before the key is mixed in.
constexpr std::uint32_t kP32 = 0xB7E15163;
constexpr std::uint32_t kQ32 = 0x9E3779B9;
constexpr std::uint32_t kMaxKeyBytes = 256;
// A larger auxiliary length falls back to the default round count, while 21 to 255 is kept and
// then refused.
constexpr std::uint32_t kLargestAux = 255;

// Only the low five bits of k count, so callers may pass a whole data word. The second mask
// matters for k = 0: the opposite shift would be by 32, which is undefined, and becomes 0, giving
// x | x = x.
inline std::uint32_t rotl(std::uint32_t x, std::uint32_t k) { return (x << (k & 31)) | (x >> ((32 - k) & 31)); }
inline std::uint32_t rotr(std::uint32_t x, std::uint32_t k) { return (x >> (k & 31)) | (x << ((32 - k) & 31)); }

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would shift
// into the sign bit.
inline std::uint32_t loadLe(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void storeLe(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// R is fixed at compile time so that the loop can be unrolled. The table s must hold 2R + 2 words:
// two added before the rounds and two for each round.
template <int R>
void encryptRounds(std::uint8_t* block, const std::uint32_t* s) {
    std::uint32_t a = loadLe(block) + s[0];
    std::uint32_t b = loadLe(block + 4) + s[1];
#pragma GCC unroll 20
    for (int i = 1; i <= R; ++i) {
        // The second line uses the a just computed, both in the XOR and as rotation count, so the
        // two lines cannot change places.
        a = rotl(a ^ b, b) + s[2 * i];
        b = rotl(b ^ a, a) + s[2 * i + 1];
    }
    storeLe(block, a);
    storeLe(block + 4, b);
}

template <int R>
void decryptRounds(std::uint8_t* block, const std::uint32_t* s) {
    std::uint32_t a = loadLe(block);
    std::uint32_t b = loadLe(block + 4);
#pragma GCC unroll 20
    for (int i = R; i >= 1; --i) {
        // b is undone first, while a still has the value that rotated it; the restored b then
        // undoes a. s[0] and s[1], added before the first round, come off last.
        b = rotr(b - s[2 * i + 1], a) ^ a;
        a = rotr(a - s[2 * i], b) ^ b;
    }
    storeLe(block, a - s[0]);
    storeLe(block + 4, b - s[1]);
}

using BlockFn = void (*)(std::uint8_t*, const std::uint32_t*);

template <template <int> class Pick, int... R>
constexpr std::array<BlockFn, sizeof...(R)> byRounds(std::integer_sequence<int, R...>) {
    return {Pick<R>::fn...};
}
// Wraps the function in a type, because a template template parameter accepts class templates but
// not function templates.
template <int R>
struct Encrypt {
    static constexpr BlockFn fn = encryptRounds<R>;
};
template <int R>
struct Decrypt {
    static constexpr BlockFn fn = decryptRounds<R>;
};

// Entry r runs r rounds (entry 0 is never used: a schedule has at least one round).
constexpr auto kEncrypt = byRounds<Encrypt>(std::make_integer_sequence<int, ZI_RC5_MAX_ROUNDS + 1>{});
constexpr auto kDecrypt = byRounds<Decrypt>(std::make_integer_sequence<int, ZI_RC5_MAX_ROUNDS + 1>{});

ZI_RC5_SCHEDULE* scheduleOf(Z_CIPHER_CTX* ctx) { return static_cast<ZI_RC5_SCHEDULE*>(ctx->state); }

// Wipes and drops the schedule, sized by capacity and not by the current rounds, since a reused
// block may be larger than its key needs. State that the context did not allocate is wiped but not
// freed. With the pointers cleared, a second call finds nothing to do.
void releaseSchedule(Z_CIPHER_CTX* ctx) {
    ZI_RC5_SCHEDULE* s = scheduleOf(ctx);
    if (s != nullptr) {
        std::uint32_t size = zi_rc5_schedule_size(static_cast<std::uint32_t>(s->capacity));
        if (ctx->flags & ZI_CIPHER_CTX_STATE_ALLOCATED) {
            zi_mem_free_wipe(ctx->mem, s, size);
        } else {
            zi_mem_wipe(s, size);
        }
    }
    ctx->flags &= ~ZI_CIPHER_CTX_STATE_ALLOCATED;
    ctx->state = nullptr;
    ctx->secondary = nullptr;
}

// One set-up for all four records: the schedule serves both directions.
ZiStatus rc5KeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                     std::uint32_t) {
    // The default is written back into the context, so 0 or 300 reads as 12 afterwards.
    if (ctx->auxLength == 0 || ctx->auxLength > kLargestAux) ctx->auxLength = ZI_RC5_DEFAULT_ROUNDS;
    if (keyLength > kMaxKeyBytes) return ZI_ST_BAD_LENGTH;
    // Without a key the existing schedule stays. The block functions take their round count from
    // the schedule, so a changed auxiliary length takes effect only with the next key.
    if (key == nullptr) return scheduleOf(ctx) != nullptr ? ZI_ST_OK : ZI_ST_NOT_READY;
    std::uint32_t rounds = ctx->auxLength;
    // More rounds than the block functions have are refused, not quietly cut down.
    if (rounds > ZI_RC5_MAX_ROUNDS) return ZI_ST_BAD_PARAMETER;

    ZI_RC5_SCHEDULE* s = scheduleOf(ctx);
    // A block made for 16 rounds serves a 12-round key. The wipe covers all 2 x 16 + 2 = 34 words,
    // so no words of the old key remain behind the shorter new table.
    if (s != nullptr && static_cast<std::uint32_t>(s->capacity) >= rounds) {
        zi_mem_wipe(s->s, 4 * (2 * static_cast<std::uint32_t>(s->capacity) + 2));
    } else {
        // The old schedule goes before the new one is allocated. If that fails, the context has no
        // schedule, and a later call without a key answers ZI_ST_NOT_READY.
        releaseSchedule(ctx);
        if (ctx->mem == nullptr) return ZI_ST_NO_ALLOCATOR;
        void* block = nullptr;
        // For 12 rounds this is 112 bytes: two 4-byte counts and 26 table words. That is less than
        // sizeof(ZI_RC5_SCHEDULE), so the structure must not be copied or cleared as a whole.
        if (ZiStatus rc = zi_mem_call_alloc(&block, zi_rc5_schedule_size(rounds), ctx->mem, ZI_MEM_ZERO)) return rc;
        ctx->state = block;
        ctx->flags |= ZI_CIPHER_CTX_STATE_ALLOCATED;
        s = scheduleOf(ctx);
        // Set only on allocation: it must keep describing the block when a later key uses fewer
        // rounds, as the wiping and freeing sizes depend on it.
        s->capacity = static_cast<std::int32_t>(rounds);
    }
    zi_rc5_expand_key(s, key, keyLength, rounds);
    ctx->secondary = ctx->state;
    return ZI_ST_OK;
}

ZiStatus rc5Cleanup(Z_CIPHER_CTX* ctx) {
    releaseSchedule(ctx);
    return ZI_ST_OK;
}

}  // namespace

void zi_rc5_expand_key(ZI_RC5_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength,
                       std::uint32_t rounds) {
    // Bytes beyond 256 are ignored, which keeps the loading loop inside l.
    std::uint32_t b = keyLength < kMaxKeyBytes ? keyLength : kMaxKeyBytes;
    // An empty key counts as one zero word; with c = 0 the j step below would divide by zero.
    std::uint32_t c = b == 0 ? 1 : (b + 3) / 4;
    std::uint32_t l[kMaxKeyBytes / 4] = {};
    // Going from the last byte down makes the words little-endian: key bytes 01 02 03 04 05 give
    // l[0] = 0x04030201 and l[1] = 0x05.
    for (std::uint32_t i = b; i-- > 0;) l[i / 4] = (l[i / 4] << 8) + key[i];
    std::uint32_t t = 2 * rounds + 2;
    std::uint32_t* s = schedule->s;
    s[0] = kP32;
    for (std::uint32_t i = 1; i < t; ++i) s[i] = s[i - 1] + kQ32;
    std::uint32_t a = 0, bb = 0, i = 0, j = 0;
    // Three passes over the longer of the two arrays, the shorter one wrapping round. 12 rounds
    // and a 16-byte key give t = 26, c = 4 and 78 steps; a 256-byte key gives c = 64 and 192
    // steps.
    for (std::uint32_t k = 0, steps = 3 * (t > c ? t : c); k < steps; ++k) {
        a = s[i] = rotl(s[i] + a + bb, 3);
        // Here a is already the new value and bb still the old one, in the sum and in the rotation
        // count.
        bb = l[j] = rotl(l[j] + a + bb, a + bb);
        i = (i + 1) % t;
        j = (j + 1) % c;
    }
    schedule->rounds = static_cast<std::int32_t>(rounds);
    zi_mem_wipe(l, sizeof l);
}

// The stored round count indexes the function table without a check, so the schedule must come
// from an expansion with at most 20 rounds; rc5KeySetup refuses more.
void zi_rc5_encrypt_block(std::uint8_t* block, const void* schedule) {
    const auto* s = static_cast<const ZI_RC5_SCHEDULE*>(schedule);
    kEncrypt[static_cast<std::uint32_t>(s->rounds)](block, s->s);
}

void zi_rc5_decrypt_block(std::uint8_t* block, const void* schedule) {
    const auto* s = static_cast<const ZI_RC5_SCHEDULE*>(schedule);
    kDecrypt[static_cast<std::uint32_t>(s->rounds)](block, s->s);
}

namespace {

using namespace zi_mode_records;

// RC5-CBC without padding is 1.2.840.113549.3.8 (RFC 2040); the ECB, CFB64 and OFB64 records
// extend it with the arcs .200, .201 and .202, as the RC2 records do theirs.
constexpr std::uint8_t kOidCbc[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x08};
constexpr std::uint8_t kOidEcb[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x08, 0x81, 0x48};
constexpr std::uint8_t kOidCfb[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x08, 0x81, 0x49};
constexpr std::uint8_t kOidOfb[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x08, 0x81, 0x4A};

// The state size is 0 because rc5KeySetup allocates the schedule itself, and rc5Cleanup has to
// release it.
constexpr Cipher kRc5 = {255, 16, 1, 0, ZI_CIPHER_RC5_SCHEDULE, rc5Cleanup};
constexpr const Z_BLOCK_TABLE* kRc5Blocks = &kBlocks<8, zi_rc5_encrypt_block, zi_rc5_decrypt_block>;
constexpr const Z_BLOCK_TABLE* kRc5EncryptBlocks = &kEncryptBlocks<8, zi_rc5_encrypt_block>;

constexpr Z_CIPHER_METHOD kEcb = ecbRecord<8>("rc5-32-ecb k8 64", oid(kOidEcb), kRc5, rc5KeySetup, kRc5Blocks);
constexpr Z_CIPHER_METHOD kCbc = cbcRecord<8>("rc5-32-cbc k8 64", oid(kOidCbc), kRc5, rc5KeySetup, kRc5Blocks);
constexpr Z_CIPHER_METHOD kCfb =
    cfbRecord<8>("rc5-32-cfb64 k8 64", oid(kOidCfb), kRc5, rc5KeySetup, kRc5EncryptBlocks);
constexpr Z_CIPHER_METHOD kOfb =
    ofbRecord<8>("rc5-32-ofb64 k8 64", oid(kOidOfb), kRc5, rc5KeySetup, kRc5EncryptBlocks);

}  // namespace

const Z_CIPHER_METHOD* zi_method_rc5_32_ecb_k8_64() { return &kEcb; }
const Z_CIPHER_METHOD* zi_method_rc5_32_cbc_k8_64() { return &kCbc; }
const Z_CIPHER_METHOD* zi_method_rc5_32_cfb64_k8_64() { return &kCfb; }
const Z_CIPHER_METHOD* zi_method_rc5_32_ofb64_k8_64() { return &kOfb; }
