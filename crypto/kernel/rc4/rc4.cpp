#include "kernel/rc4/rc4.h"

#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/state_fields.h"

#include <cstddef>

namespace {

// The cipher state: the two indexes, the permutation and whether a key was set.
struct Rc4State {
    std::uint8_t i;
    std::uint8_t j;
    std::uint8_t table[256];
    std::uint8_t keyed;
};
static_assert(sizeof(Rc4State) == 259);

Rc4State* stateOf(Z_CIPHER_CTX* ctx) { return static_cast<Rc4State*>(ctx->state); }

ZiStatus rc4KeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                     std::uint32_t flags) {
    if (flags & ZI_CIPHER_SETUP_NO_KEY) return ZI_ST_OK;  // keep the running table
    if (key == nullptr || keyLength < 1 || keyLength > 256) return ZI_ST_BAD_LENGTH;
    Rc4State* s = stateOf(ctx);
    for (int n = 0; n < 256; ++n) s->table[n] = static_cast<std::uint8_t>(n);
    std::uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + s->table[n] + key[n % keyLength]);
        std::uint8_t t = s->table[n];
        s->table[n] = s->table[j];
        s->table[j] = t;
    }
    s->i = 0;
    s->j = 0;
    s->keyed = 1;
    return ZI_ST_OK;
}

// Encryption and decryption are one operation: report encryption, ignore a new direction.
int rc4Direction(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t, std::uint32_t,
                 std::uint32_t flags) {
    return (flags & 0x8) ? 1 : 0;
}

ZiStatus rc4Update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                   void*) {
    Rc4State* s = stateOf(ctx);
    std::uint8_t i = s->i, j = s->j;
    std::uint8_t* S = s->table;
    for (std::uint32_t n = 0; n < length; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        std::uint8_t si = S[i];
        j = static_cast<std::uint8_t>(j + si);
        std::uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        out[n] = in[n] ^ S[static_cast<std::uint8_t>(si + sj)];
    }
    s->i = i;
    s->j = j;
    return ZI_ST_OK;
}

// Restarting the keystream needs the key again: it is set up anew from the kept copy.
ZiStatus rc4Reset(Z_CIPHER_CTX* ctx, void*, std::uint32_t flags) {
    if (flags & 0x2) return ZI_ST_OK;
    if (ctx->keyCopy == nullptr && ctx->keyLength != 0) return ZI_ST_KEY_MISSING;
    if (flags & 0x10) return ZI_ST_OK;
    return rc4KeySetup(ctx, ctx->keyCopy, ctx->keyLength, 1, 0);
}

// Key length, kept key copy, auxiliary length and status, then i, j, keyed and the table.
constexpr std::uint32_t kRc4Descriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 2, 4, offsetof(Z_CIPHER_CTX, keyLength), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(Z_CIPHER_CTX, keyCopy), 0),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, auxLength), 1),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, status), 1),
    zi_field(ZI_FIELD_ENTER_PTR, 1, 1, offsetof(Z_CIPHER_CTX, state), 1),
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Rc4State, i), 1, true),
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Rc4State, j), 1, true),
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Rc4State, keyed), 1, true),
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Rc4State, table), 256, true),
    0,
};

// 1.2.840.113549.3.4
constexpr std::uint8_t kRc4Oid[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x04};

constexpr Z_CIPHER_METHOD kRc4 = {
    "rc4 C small", sizeof kRc4Oid, kRc4Oid,
    256, 16, 1,  // key lengths: maximum, default, minimum
    1, 0,        // block size, IV length
    sizeof(Rc4State), 0, 1,
    rc4Direction, nullptr, rc4KeySetup, rc4Reset, rc4Update, nullptr, nullptr, nullptr,
    ZI_CIPHER_EXPORTABLE, nullptr, kRc4Descriptor, nullptr,
};

}  // namespace

const Z_CIPHER_METHOD* zi_method_rc4_c_small() { return &kRc4; }
