#pragma once

// Four 32-bit or two 64-bit lanes through the compiler's generic vector types, for computing
// message schedules several words at a time; on x86-64 they become SSE2 instructions, which
// every processor of the architecture has.

#include <cstdint>
#include <cstring>

namespace zi_digest_vectors {

typedef std::uint32_t u32x4 __attribute__((vector_size(16)));
typedef std::uint64_t u64x2 __attribute__((vector_size(16)));
typedef std::uint16_t u16x8 __attribute__((vector_size(16)));

// Lanes i, j, k, l of the eight lanes of (a, b).
#define ZI_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)

// Four big-endian words: the halves of each word trade places, then the bytes of each half.
inline u32x4 load_be(const std::uint8_t* p) {
    u16x8 v;
    std::memcpy(&v, p, 16);
    v = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    return reinterpret_cast<u32x4>((v << 8) | (v >> 8));
}

// Two big-endian 64-bit words: the four halves of each word in reverse order, then the
// bytes of each half.
inline u64x2 load_be64x2(const std::uint8_t* p) {
    u16x8 v;
    std::memcpy(&v, p, 16);
    v = __builtin_shufflevector(v, v, 3, 2, 1, 0, 7, 6, 5, 4);
    return reinterpret_cast<u64x2>((v << 8) | (v >> 8));
}

inline u64x2 load64x2(const std::uint64_t* p) {
    u64x2 v;
    std::memcpy(&v, p, 16);
    return v;
}

inline void store64x2(std::uint64_t* p, u64x2 v) { std::memcpy(p, &v, 16); }

// Stores four words for the scalar rounds. The empty statement claims to rewrite them, so
// the compiler keeps them in memory, where each round reads its word as an operand, rather
// than pulling the lanes out of the vector one at a time.
inline void store(std::uint32_t* p, u32x4 v) {
    std::memcpy(p, &v, 16);
    __asm__("" : "+m"(*reinterpret_cast<std::uint32_t(*)[4]>(p)));
}

template <unsigned N>
inline u32x4 rotl(u32x4 v) {
    return (v << N) | (v >> (32 - N));
}

}  // namespace zi_digest_vectors
