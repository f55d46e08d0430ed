/*
 * Expands an AES key into round keys and converts the finished schedule in place between its
 * encryption and decryption forms. Expansion leaves the encryption form; the decryption form holds
 * the round keys in reverse order with InvMixColumns applied to the inner ones, and the conversion
 * back undoes both. The set-up functions at the end let the shared direction rules choose the
 * step, then record the tables that match the resulting form, so table pointers and round keys
 * change together.
 */
#include "kernel/aes/aes.h"
#include "kernel/aes/aes_key_setup.h"

#include "base/status.h"
#include "kernel/aes/aes_table_blocks.h"
#include "kernel/aes/aes_tables.h"

namespace {

using zi_aes::kRoundConstants;
using zi_aes::kSbox;
using zi_aes::load32;

// SubWord on a word as laid out in memory (each byte through the S-box).
std::uint32_t subWord(std::uint32_t w) {
    return kSbox[w & 0xff] | static_cast<std::uint32_t>(kSbox[w >> 8 & 0xff]) << 8 |
           static_cast<std::uint32_t>(kSbox[w >> 16 & 0xff]) << 16 |
           static_cast<std::uint32_t>(kSbox[w >> 24]) << 24;
}

// RotWord moves byte 1 to byte 0: a right rotation of the little-endian word.
std::uint32_t rotWord(std::uint32_t w) { return w >> 8 | w << 24; }
std::uint32_t rotr(std::uint32_t w, unsigned k) { return w >> k | w << (32 - k); }

// Packed GF(2^8) doubling of the four bytes of a word.
std::uint32_t xtime4(std::uint32_t x) { return ((x & 0x7f7f7f7fu) << 1) ^ (((x >> 7) & 0x01010101u) * 0x1b); }

// Byte 0 becomes 2*a0 + 3*a1 + a2 + a3, and the other bytes follow by rotation. For the column db
// 13 53 45 it is ad ^ 35 ^ 53 ^ 45 = 8e.
std::uint32_t mixColumn(std::uint32_t w) {
    std::uint32_t x2 = xtime4(w);
    return x2 ^ rotr(x2 ^ w, 8) ^ rotr(w, 16) ^ rotr(w, 24);
}

// InvMixColumns = MixColumns after adding 4*(a[i] + a[i+2]) to each byte.
std::uint32_t invMixColumn(std::uint32_t w) {
    std::uint32_t x4 = xtime4(xtime4(w));
    // Byte 0 is now 5*a0 + 4*a2, which MixColumns turns into the inverse factors 14, 11, 13, 9.
    return mixColumn(w ^ x4 ^ rotr(x4, 16));
}

void reverseRoundKeys(ZI_AES_SCHEDULE* s) {
    std::uint32_t* rk = s->roundKeys;
    // The round count is even, so the middle key stays put: with 10 rounds, 0 to 4 swap with 10 to
    // 6.
    for (int i = 0, j = s->rounds; i < j; ++i, --j) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t t = rk[4 * i + c];
            rk[4 * i + c] = rk[4 * j + c];
            rk[4 * j + c] = t;
        }
    }
}

void mixInnerRoundKeys(ZI_AES_SCHEDULE* s, std::uint32_t (*mix)(std::uint32_t)) {
    // The first and last round keys are skipped because no MixColumns lies between them and the
    // block's input or output.
    for (int i = 4; i < 4 * s->rounds; ++i) s->roundKeys[i] = mix(s->roundKeys[i]);
}

}  // namespace

ZiStatus zi_aes_expand_key(ZI_AES_SCHEDULE* s, const std::uint8_t* key, std::uint32_t keyLength) {
    // A bad length returns before anything is written, so an earlier schedule survives.
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) return ZI_ST_BAD_LENGTH;
    int nk = static_cast<int>(keyLength / 4);
    s->keyWords = nk;
    s->rounds = nk + 6;
    std::uint32_t* w = s->roundKeys;
    for (int i = 0; i < nk; ++i) w[i] = load32(key + 4 * i);
    int total = 4 * (s->rounds + 1);
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // The index counts from 0 and peaks at 9, for a 16-byte key at i = 40.
            t = subWord(rotWord(t)) ^ kRoundConstants[i / nk - 1];
        } else if (nk == 8 && i % nk == 4) {
            t = subWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    return ZI_ST_OK;
}

void zi_aes_make_decrypt_schedule(ZI_AES_SCHEDULE* s) {
    mixInnerRoundKeys(s, invMixColumn);
    reverseRoundKeys(s);
}

void zi_aes_make_encrypt_schedule(ZI_AES_SCHEDULE* s) {
    reverseRoundKeys(s);
    mixInnerRoundKeys(s, mixColumn);
}

namespace zi_aes {

ZiStatus tableKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                       const TableSet& tables) {
    auto* s = static_cast<ZI_AES_SCHEDULE*>(ctx->state);
    auto useTables = [s](const void* round, const void* last) {
        s->roundTable = round;
        s->lastTable = last;
    };
    // Zero rounds means never keyed, so the state must start out zeroed.
    return keySetupByDirection(
        ctx, key != nullptr, s->rounds != 0, direction,
        [&] {
            ZiStatus rc = zi_aes_expand_key(s, key, keyLength);
            if (rc == ZI_ST_OK) useTables(tables.encRound, tables.encLast);
            return rc;
        },
        [&] {
            zi_aes_make_decrypt_schedule(s);
            useTables(tables.decRound, tables.decLast);
        },
        [&] {
            zi_aes_make_encrypt_schedule(s);
            useTables(tables.encRound, tables.encLast);
        });
}

ZiStatus tableKeySetupEncryptOnly(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength,
                                  const TableSet& tables) {
    auto* s = static_cast<ZI_AES_SCHEDULE*>(ctx->state);
    return keySetupEncryptOnly(ctx, key != nullptr, s->rounds != 0, [&] {
        ZiStatus rc = zi_aes_expand_key(s, key, keyLength);
        if (rc == ZI_ST_OK) {
            s->roundTable = tables.encRound;
            s->lastTable = tables.encLast;
        }
        return rc;
    });
}

}  // namespace zi_aes
