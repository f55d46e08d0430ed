// Exponent codes: the sliding-window recoding of one exponent and the joint recoding of two,
// as (multiplier, squarings) pairs behind a six-byte header.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/mpb_mod.h"

#include <cstring>

namespace {

// Writes pairs from the back of the buffer towards its front.
struct BackWriter {
    std::uint8_t* back;
    void pair(int multiplier, int squarings) {
        *--back = static_cast<std::uint8_t>(squarings);
        *--back = static_cast<std::uint8_t>(multiplier);
    }
    // (multiplier, k) for k >= 1 as read front to back: (multiplier, rest), then (0, 255) for
    // each further 255 squarings, since one pair counts at most 255.
    void group(int multiplier, int k) {
        const int chunks = (k + 254) / 255;
        for (int i = 1; i < chunks; ++i) pair(0, 255);
        pair(multiplier, k - 255 * (chunks - 1));
    }
};

void writeHeader(std::uint8_t* code, std::uint8_t* back, std::uint8_t* end, int width, int entries) {
    const auto pairs = static_cast<std::size_t>(end - back);
    std::memmove(code + ZI_EXP_CODE_HEADER, back, pairs);
    const std::size_t total = pairs + ZI_EXP_CODE_HEADER;
    code[0] = static_cast<std::uint8_t>(total >> 8);
    code[1] = static_cast<std::uint8_t>(total);
    code[2] = static_cast<std::uint8_t>(width);
    code[3] = static_cast<std::uint8_t>(entries);
    code[4] = 0;
    code[5] = 0;
}

int windowWidth(const Z_MPB_INT* e) {
    if (e->used <= 1) return 1;
    if (e->used <= 3) return 4;
    return 5;
}

// Two bits of a number at bit position 2 step.
int twoBits(const Z_MPB_INT* e, int step) {
    const int word = step / 32;
    if (word >= e->used) return 0;
    return static_cast<int>((e->words[word] >> (2 * (step % 32))) & 3);
}

}  // namespace

std::uint32_t zi_mpb_exp_code_size(int bits) {
    // At most one window per bit, one extra pair per 255 squarings, the terminator and slack.
    return static_cast<std::uint32_t>(ZI_EXP_CODE_HEADER + 2 * (bits + bits / 255 + 4));
}

void zi_mpb_exp_code_write(const Z_MPB_INT* e, std::uint8_t* code) {
    const int bits = zi_mpb_num_bits(e);
    std::uint8_t* end = code + zi_mpb_exp_code_size(bits);
    BackWriter out{end};
    // The fixed public exponents take a stored code: x^3, x^17 and x^65537 in 2, 5 and 17 steps.
    if (e->used == 1 && (e->words[0] == 3 || e->words[0] == 17 || e->words[0] == 65537)) {
        out.pair(1, 0);
        out.pair(1, e->words[0] == 3 ? 1 : e->words[0] == 17 ? 4 : 16);
        writeHeader(code, out.back, end, 1, 1);
        return;
    }
    const int width = windowWidth(e);
    // Windows are found from the low end: each starts at a one bit and covers up to `width`
    // bits, so its value is odd and below 2^width. A window's pair multiplies by it and then
    // squares down to the next lower window; the lowest window's pair squares down to bit 0.
    bool lowestSeen = false;
    int previous = 0;
    for (int i = 0; i < bits;) {
        if (zi_mpb_test_bit(e, i) == 0) {
            ++i;
            continue;
        }
        const int stop = i + width < bits ? i + width : bits;
        int value = 0;
        for (int b = stop - 1; b >= i; --b) value = (value << 1) | zi_mpb_test_bit(e, b);
        if (!lowestSeen) {
            lowestSeen = true;
            if (i == 0) {
                // Without squarings below it, the window is the last multiplication; when it is
                // also the only window, it starts the accumulator and a terminator follows.
                if (stop >= bits) out.pair(0, 0);
                out.pair(value, 0);
            } else {
                out.pair(0, 0);
                out.group(value, i);
            }
        } else {
            out.group(value, i - previous);
        }
        previous = i;
        i = stop;
    }
    writeHeader(code, out.back, end, width, 1 << (width - 1));
}

ZiStatus zi_mpb_exp_code(const Z_MPB_INT* exponent, Z_MEM* mem, std::uint8_t** code, Z_MPB_CTX* ctx) {
    *code = nullptr;
    if (ctx->status) return ctx->status;
    if (exponent->used == 0) return ZI_ST_OK;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, zi_mpb_exp_code_size(zi_mpb_num_bits(exponent)), mem, 0)) {
        return zi_mpb_fail(ctx, rc);
    }
    *code = static_cast<std::uint8_t*>(block);
    zi_mpb_exp_code_write(exponent, *code);
    return ZI_ST_OK;
}

void zi_mpb_exp_code_free(std::uint8_t* code, std::uint32_t size, Z_MEM* mem) {
    if (code == nullptr) return;
    zi_mem_wipe(code, size);
    (void)zi_mem_call_free(code, mem);
}

std::uint32_t zi_mpb_exp_code_joint_size(const Z_MPB_INT* e1, const Z_MPB_INT* e2) {
    const int words = e1->used > e2->used ? e1->used : e2->used;
    return static_cast<std::uint32_t>(64 * words + 17);
}

void zi_mpb_exp_code_joint_write(const Z_MPB_INT* e1, const Z_MPB_INT* e2, std::uint8_t* code) {
    const int words = e1->used > e2->used ? e1->used : e2->used;
    std::uint8_t* end = code + zi_mpb_exp_code_joint_size(e1, e2);
    BackWriter out{end};
    out.pair(0, 0);  // the terminator, read last
    std::uint8_t* lowest = nullptr;
    int pending = 0;
    for (int step = 0; step < 32 * words; ++step) {
        const int digit = 4 * twoBits(e2, step) + twoBits(e1, step);
        if (digit == 0) {
            pending += 2;
            continue;
        }
        out.group(2 * digit, pending + 2);
        if (lowest == nullptr) lowest = end - 2;  // the pair read just before the terminator
        pending = 0;
    }
    // The lowest digit is followed by the squarings of the zero digits below it only.
    if (lowest != nullptr) lowest[-1] = static_cast<std::uint8_t>(lowest[-1] - 2);
    writeHeader(code, out.back, end, 2, 16);
}

ZiStatus zi_mpb_exp_code_joint(const Z_MPB_INT* e1, const Z_MPB_INT* e2, std::uint8_t** code, Z_MEM* mem,
                               std::uintptr_t, Z_MPB_CTX* ctx) {
    *code = nullptr;
    if (ctx->status) return ctx->status;
    if (e1->used == 0 && e2->used == 0) return ZI_ST_OK;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, zi_mpb_exp_code_joint_size(e1, e2), mem, 0)) return zi_mpb_fail(ctx, rc);
    *code = static_cast<std::uint8_t*>(block);
    zi_mpb_exp_code_joint_write(e1, e2, *code);
    return ZI_ST_OK;
}
