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

inline u32x4 load32x4(const std::uint32_t* p) {
    u32x4 v;
    std::memcpy(&v, p, 16);
    return v;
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

// Clears the sixteen vector registers at the end of a compression, before anything else is
// called: they held schedule words, which a later call could otherwise carry onto the stack
// (the dynamic linker's lazy binding saves every vector register there).
inline void clear_vector_registers() {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15");
}

template <unsigned N>
inline u32x4 rotl(u32x4 v) {
    return (v << N) | (v >> (32 - N));
}

}  // namespace zi_digest_vectors
