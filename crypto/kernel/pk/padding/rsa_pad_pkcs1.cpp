// PKCS #1 v1.5 blocks of type 1 (signatures) and type 2 (encryption), with the SSL variant.

#include "kernel/pk/padding/rsa_pad.h"
#include "kernel/pk/padding/rsa_pad_ct.h"

#include "base/secure_mem.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t kMinPadding = 8;
constexpr std::uint8_t kSignPad = 0xFF;

}  // namespace

ZiStatus zi_rsa_pkcs1_encode(std::uint8_t* block, std::uint32_t k, std::uint8_t type, const std::uint8_t* message,
                             std::uint32_t length, const ZI_RSA_PAD_RANDOM* random, bool ssl) {
    if (block == nullptr || (length != 0 && message == nullptr)) return ZI_ST_NULL_ARG;
    if (k < ZI_RSA_PKCS1_OVERHEAD || k - ZI_RSA_PKCS1_OVERHEAD < length) return ZI_ST_BAD_LENGTH;
    const std::uint32_t padding = k - length - 3;
    block[0] = 0x00;
    block[1] = type;
    std::uint8_t* pad = block + 2;
    if (type == ZI_RSA_PKCS1_TYPE_SIGN) {
        std::memset(pad, kSignPad, padding);
    } else {
        if (random == nullptr || random->fill == nullptr) return ZI_ST_BAD_STATE;
        const std::uint32_t drawn = ssl ? padding - ZI_RSA_SSL_MARK_LENGTH : padding;
        const ZiStatus st = random->fill(random->argument, pad, drawn);
        if (st != ZI_ST_OK) return st;
        // A zero byte would end the padding early; it becomes 0xFF.
        for (std::uint32_t i = 0; i < drawn; ++i) {
            pad[i] = zi_rsa_ct::selectByte(zi_rsa_ct::isZero(pad[i]), 0xFF, pad[i]);
        }
        if (ssl) std::memset(pad + drawn, ZI_RSA_SSL_MARK, ZI_RSA_SSL_MARK_LENGTH);
    }
    block[2 + padding] = 0x00;
    if (length != 0) std::memcpy(block + 3 + padding, message, length);
    return ZI_ST_OK;
}

ZiStatus zi_rsa_pkcs1_decode(const std::uint8_t* block, std::uint32_t k, std::uint8_t type, bool ssl,
                             const ZI_RSA_PAD_OUTPUT& output, std::uint32_t* rollback) {
    using namespace zi_rsa_ct;
    if (block == nullptr || output.length == nullptr || (output.capacity != 0 && output.out == nullptr)) {
        return ZI_ST_NULL_ARG;
    }
    if (rollback != nullptr) *rollback = 0;
    if (k < ZI_RSA_PKCS1_OVERHEAD) return ZI_ST_BAD_DATA;
    const std::uint32_t mask = type == ZI_RSA_PKCS1_TYPE_SIGN ? 0xFFu : 0x00u;

    std::uint32_t good = isZero(block[0]) & isEqual(block[1], type);
    // Walk every byte after the type: before the first zero each byte must carry the mask; the
    // position of the first zero is kept without branching on it.
    std::uint32_t seenZero = 0;
    std::uint32_t zeroIndex = 0;
    std::uint32_t badPadding = 0;
    for (std::uint32_t i = 2; i < k; ++i) {
        const std::uint32_t zero = isZero(block[i]);
        const std::uint32_t first = zero & ~seenZero;
        zeroIndex = select(first, i, zeroIndex);
        badPadding |= ~seenZero & ~zero & ~isEqual(block[i] & mask, mask);
        seenZero |= zero;
    }
    good &= seenZero & ~badPadding;
    // At least 8 padding bytes: the separator stands at index 10 or later.
    good &= ~isLess(zeroIndex, 2 + kMinPadding);

    std::uint32_t sslMark = 0;
    if (ssl) {
        // The eight bytes before the separator, read at a secret position: every candidate
        // window is looked at and the one ending at the separator kept.
        std::uint32_t marks = 0;
        for (std::uint32_t end = 2 + kMinPadding; end < k; ++end) {
            std::uint32_t all = 0xFFFFFFFFu;
            for (std::uint32_t j = end - ZI_RSA_SSL_MARK_LENGTH; j < end; ++j) all &= isEqual(block[j], ZI_RSA_SSL_MARK);
            marks |= all & isEqual(end, zeroIndex);
        }
        sslMark = marks & good;
        good &= ~sslMark;
    }

    // The message is copied through a buffer of the block's size and moved to the front by
    // a shift whose memory accesses do not depend on the separator's position.
    const std::uint32_t messageLength = select(good, k - 1 - zeroIndex, 0);
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[k]);
    if (!work) return ZI_ST_NO_MEMORY;
    std::memcpy(work.get(), block, k);
    const std::uint32_t start = select(good, zeroIndex + 1, k - 1);
    shiftLeft(work.get(), k, start, k - 1);

    if (rollback != nullptr) *rollback = sslMark & 1u;
    ZiStatus st = ZI_ST_OK;
    if (good == 0) {
        st = ZI_ST_BAD_DATA;
    } else if (messageLength > output.capacity) {
        st = ZI_ST_BUFFER_TOO_SMALL;
    } else {
        if (messageLength != 0) std::memcpy(output.out, work.get(), messageLength);
        *output.length = messageLength;
    }
    zi_mem_wipe(work.get(), k);
    return st;
}
