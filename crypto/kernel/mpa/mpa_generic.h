#pragma once

// Math library A written once for both word sizes: every operation is a template on the
// number record (Z_MPA_INT with 64-bit words, Z_MPA_INT32 with 32-bit words), instantiated for
// both in the file that defines it. The zi_mpa_* entry points of mpa.h are the 64-bit
// instantiations; the 32-bit ones are reached here (and tested in the 64-bit build).

#include "kernel/mpa/mpa.h"

#include <cstdint>
#include <type_traits>

namespace zi::mpa {

template <class N>
using WordOf = std::remove_pointer_t<decltype(N::words)>;
template <class N>
inline constexpr int kWordBits = static_cast<int>(sizeof(WordOf<N>) * 8);

// The signed record over a number record.
template <class N>
struct SignedOf;
template <>
struct SignedOf<Z_MPA_INT> {
    using type = Z_MPA_SIGNED;
};
template <>
struct SignedOf<Z_MPA_INT32> {
    using type = Z_MPA_SIGNED32;
};
template <class N>
using Signed = typename SignedOf<N>::type;

// ---- record, memory and basic operations ----------------------------------------------------

template <class N>
void numberInit(Z_MEM* memory, N* a);
template <class N>
void numberFree(N* a);
template <class N>
ZiStatus ensureWords(std::int32_t n, N* a);
template <class N>
ZiStatus grow(std::int32_t n, N* a);
template <class N>
void normalize(std::int32_t top, N* a);
template <class N>
ZiStatus copy(const N* source, N* target);
template <class N>
int cmp(const N* a, const N* b);
template <class N>
int numBits(const N* a);
template <class N>
int testBit(std::int32_t bit, const N* a);
template <class N>
ZiStatus setBit(std::int32_t bit, N* a);
template <class N>
void clearBit(std::int32_t bit, N* a);
template <class N>
ZiStatus setWord(WordOf<N> word, N* a);
template <class N>
ZiStatus setPow2(std::int32_t exponent, N* a);
template <class N>
ZiStatus fromBytes(const std::uint8_t* bytes, std::uint32_t count, N* a);
template <class N>
ZiStatus toBytes(const N* a, std::uint32_t size, std::uint32_t* outLength, std::uint8_t* buffer);
template <class N>
ZiStatus toBytesFixed(const N* a, std::uint32_t width, std::uint32_t size, std::uint32_t* outLength,
                      std::uint8_t* buffer);
// Zero is one word of value 0.
template <class N>
bool isZero(const N* a) {
    return a->length == 1 && a->words[0] == 0;
}
template <class N>
bool isOne(const N* a) {
    return a->length == 1 && a->words[0] == 1;
}

// A temporary number owned by scope: bound to a memory object, wiped and released on every
// way out (the init and release lines of each word size: mpa.h, and the end of this file).
template <class N>
using Scratch = ZEL::Scoped<N>;

// ---- addition, subtraction and shifts -----------------------------------------------------------

template <class N>
ZiStatus add(const N* a, const N* b, N* r);
template <class N>
ZiStatus addTo(const N* a, N* r);
template <class N>
ZiStatus addWord(WordOf<N> word, N* r);
template <class N>
ZiStatus sub(const N* a, const N* b, N* r);
template <class N>
ZiStatus subFrom(const N* a, N* r);
template <class N>
ZiStatus subWord(WordOf<N> word, N* r);
template <class N>
ZiStatus lshiftWords(std::int32_t k, N* a);
template <class N>
ZiStatus lshift(std::int32_t bits, N* a);
template <class N>
void rshiftWords(std::int32_t k, N* a);
template <class N>
void rshift(std::int32_t bits, N* a);
template <class N>
ZiStatus shr1Into(const N* source, N* target);

// ---- multiplication --------------------------------------------------------------------------------

template <class N>
ZiStatus mul(const N* a, const N* b, N* r);
template <class N>
ZiStatus square(const N* a, N* r);
template <class N>
void mulWordAddAt(WordOf<N> w, const N* a, std::int32_t first, std::int32_t count, N* r, std::int32_t offset);
// The product always through the schoolbook rows, whatever the sizes (the kernels' reference).
template <class N>
ZiStatus mulSchoolbook(const N* a, const N* b, N* r);

// ---- division and modular arithmetic -----------------------------------------------------------------

template <class N>
ZiStatus divmod(const N* a, const N* d, N* q, N* r);
template <class N>
ZiStatus mod(const N* a, const N* m, N* r);
template <class N>
ZiStatus modAdd(const N* a, const N* b, const N* m, N* r);
template <class N>
ZiStatus modSub(const N* a, const N* b, const N* m, N* r);
template <class N>
ZiStatus modMul(const N* a, const N* b, const N* m, N* r);
template <class N>
ZiStatus modWord(const N* a, WordOf<N> w, WordOf<N>* out);
template <class N>
ZiStatus gcd(const N* a, const N* b, N* g);
template <class W>
W div2by1(W high, W low, W d);

// ---- Montgomery form --------------------------------------------------------------------------------

template <class N>
ZiStatus montNegInv(const N* n, WordOf<N>* out);
template <class N>
ZiStatus toMont(const N* x, const N* n, N* r);
template <class N>
ZiStatus fromMont(const N* x, const N* n, WordOf<N> nInv, N* r);
template <class N>
ZiStatus montMul(const N* a, const N* b, const N* n, WordOf<N> nInv, N* r);
template <class N>
ZiStatus montSqr(const N* a, const N* n, WordOf<N> nInv, N* r);
template <class N>
ZiStatus addSquares(const N* a, N* r);
// base^e mod n for an odd n (square and multiply in Montgomery form).
template <class N>
ZiStatus modPowOdd(const N* base, const N* e, const N* n, N* r);

// ---- signed numbers and the inverse -------------------------------------------------------------------

template <class S>
void signedInit(Z_MEM* memory, S* s);
template <class S>
void signedFree(S* s);
template <class S>
ZiStatus signedCopy(const S* source, S* target);
template <class S>
int signedCmp(const S* a, const S* b);
template <class S>
ZiStatus signedAdd(const S* a, const S* b, S* r);
template <class S>
ZiStatus signedSub(const S* a, const S* b, S* r);
template <class S>
ZiStatus signedMul(const S* a, const S* b, S* r);
template <class S>
ZiStatus signedDivmod(const S* a, const S* b, S* q, S* r);

// The inverse; fieldWords 0 for the generic one, else the word count of the field whose
// temporaries are sized once before the loop.
template <class N, int fieldWords = 0>
ZiStatus modInv(const N* a, const N* m, N* r);

// Field word counts of the per-curve inverses in each build.
template <class N>
struct NistFieldWords;
template <>
struct NistFieldWords<Z_MPA_INT> {
    static constexpr int p192 = 3, p256 = 4, p384 = 6, p521 = 9;
};
template <>
struct NistFieldWords<Z_MPA_INT32> {
    static constexpr int p192 = 6, p256 = 8, p384 = 12, p521 = 17;
};

}  // namespace zi::mpa

// The 32-bit records held in place, as the 64-bit ones are beside zi_mpa_free.
ZEL_VALUE_INIT(Z_MPA_INT32, zi::mpa::numberInit);
ZEL_VALUE_RELEASE(Z_MPA_INT32, zi::mpa::numberFree);
ZEL_VALUE_INIT(Z_MPA_SIGNED32, zi::mpa::signedInit);
ZEL_VALUE_RELEASE(Z_MPA_SIGNED32, zi::mpa::signedFree);
