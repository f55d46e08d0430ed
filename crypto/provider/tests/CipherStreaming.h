#pragma once

// Streaming through a cipher object in random pieces, the way the cipher-object tests feed
// it: output buffers sometimes exactly as long as the piece, sometimes longer, and some
// pieces processed in place.

#include "OpsFixture.h"

#include "z_cr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace ops_test {

// The outputs of Z_CR_cipher_process over `input` cut at random places (now and then a
// piece of up to `longPiece` bytes); no final step.
inline Bytes processInPieces(Z_CR* object, const Bytes& input, std::uint64_t seed, std::size_t longPiece = 300) {
    std::mt19937_64 rng(seed);
    Bytes out;
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t piece = rng() % 4 == 0 ? rng() % longPiece : rng() % 40;
        piece = std::min(piece, input.size() - at);
        std::size_t capacity = piece + (rng() % 2 == 0 ? 0 : rng() % 48);
        Bytes buffer(std::max<std::size_t>(capacity, 1));
        const std::uint8_t* in = input.data() + at;
        if (rng() % 3 == 0) {
            std::copy_n(in, piece, buffer.begin());
            in = buffer.data();
        }
        std::uint32_t length = static_cast<std::uint32_t>(capacity);
        int rc = Z_CR_cipher_process(object, in, static_cast<std::uint32_t>(piece), buffer.data(), &length);
        EXPECT_EQ(rc, 0) << "piece at " << at;
        if (rc != 0) return {};
        EXPECT_LE(length, capacity);
        out.insert(out.end(), buffer.begin(), buffer.begin() + length);
        at += piece;
    }
    return out;
}

// The final step: its length asked first, then the bytes.
inline Bytes finalOf(Z_CR* object) {
    std::uint32_t needed = 0;
    EXPECT_EQ(Z_CR_cipher_final(object, nullptr, &needed), 0);
    Bytes tail(std::max<std::uint32_t>(needed, 1));
    std::uint32_t length = needed;
    int rc = Z_CR_cipher_final(object, tail.data(), &length);
    EXPECT_EQ(rc, 0) << "final";
    if (rc != 0) return {};
    EXPECT_LE(length, needed);
    tail.resize(length);
    return tail;
}

inline Bytes streamAndFinish(Z_CR* object, const Bytes& input, std::uint64_t seed, std::size_t longPiece = 300) {
    Bytes out = processInPieces(object, input, seed, longPiece);
    Bytes tail = finalOf(object);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

inline Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace ops_test
