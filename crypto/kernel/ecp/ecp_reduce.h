#pragma once

// The fast reductions modulo the five NIST primes, on word arrays: t holds 2n words (n the
// field's word count) and r receives n words below p. t may be any value below 2^(128n)
// (for P-224 below 2^448, which every product of two elements is); it is left unchanged.

#include <cstdint>

namespace zi::ecp {

inline constexpr int kP192Words = 3;
inline constexpr int kP224Words = 4;
inline constexpr int kP256Words = 4;
inline constexpr int kP384Words = 6;
inline constexpr int kP521Words = 9;
inline constexpr int kMaxFieldWords = kP521Words;

extern const std::uint64_t kP192[kP192Words];
extern const std::uint64_t kP224[kP224Words];
extern const std::uint64_t kP256[kP256Words];
extern const std::uint64_t kP384[kP384Words];
extern const std::uint64_t kP521[kP521Words];

// v = v - m when v >= m (both `words` words, at most kMaxFieldWords + 2), by mask: the same
// instructions whatever the values.
void subtractIfNotBelow(std::uint64_t* v, const std::uint64_t* m, int words);

void reduceP192(const std::uint64_t* t, std::uint64_t* r);
void reduceP224(const std::uint64_t* t, std::uint64_t* r);
void reduceP256(const std::uint64_t* t, std::uint64_t* r);
void reduceP384(const std::uint64_t* t, std::uint64_t* r);
void reduceP521(const std::uint64_t* t, std::uint64_t* r);

// Montgomery reduction modulo P-256 (R = 2^256): r = t R^-1 mod p for t below p R, by the
// kernel of ecp_p256.h.
void montReduceP256(const std::uint64_t* t, std::uint64_t* r);

}  // namespace zi::ecp
