// Normal bases at the word level: the degree lists, the Gauss-period multiplication tables,
// the bit-parallel product over windows of 64 coefficients and the rotation square.

#include "kernel/gf2m/gf2m_normal_core.h"

#include "kernel/gf2m/gf2_poly_words.h"

#include <algorithm>
#include <vector>

namespace zi::nb {

namespace {

constexpr ZiStatus kNoBasis{1009};
constexpr ZiStatus kTableTooSmall{2002};
constexpr int kWindow = 64;

bool isPrime(int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d) {
        if (n % d == 0) return false;
    }
    return true;
}

// The multiplicative order of x modulo the prime p.
int orderModulo(int x, int p) {
    int order = 1;
    for (long long power = x % p; power != 1; power = power * x % p) ++order;
    return order;
}

struct StoredGnb {
    int m;
    int t;
};
constexpr StoredGnb kStoredGnbs[] = {{163, 4}, {233, 2}, {283, 6}, {409, 4}, {571, 10}};

// Bit k of the coefficient string a_0 .. a_(m-1) of an element (a_k is word bit m-1-k), as
// 0 or 1. The product and the square move coefficients by shifts and masks alone, never by a
// branch on their values: the ladder multiplies secret coordinates with them.
std::uint64_t coefficient(const std::uint64_t* e, int m, int k) {
    const int bit = m - 1 - k;
    return (e[bit / kWindow] >> (bit % kWindow)) & 1U;
}

// Lays the coefficient string out cyclically into `sequence` (bit s = a_(s mod m)) over `bits`
// bits, then takes the window of 64 coefficients at every start 0 .. 2m - 1.
void expand(int m, const std::uint64_t* e, std::uint64_t* windows, std::uint64_t* sequence, int bits) {
    std::fill(sequence, sequence + zi::gf2::wordsForBits(bits) + 1, 0);
    for (int s = 0, k = 0; s < bits; ++s) {
        sequence[s / kWindow] |= coefficient(e, m, k) << (s % kWindow);
        if (++k == m) k = 0;
    }
    for (int s = 0; s < 2 * m; ++s) {
        const int word = s / kWindow;
        const int shift = s % kWindow;
        windows[s] = shift == 0 ? sequence[word] : (sequence[word] >> shift) | (sequence[word + 1] << (kWindow - shift));
    }
}

}  // namespace

bool hasOnbTypeII(int m) {
    if (m < 2 || m > kOnbTypeIILast) return false;
    const int p = 2 * m + 1;
    if (!isPrime(p)) return false;
    const int order = orderModulo(2, p);
    return order == p - 1 || (p % 4 == 3 && order == m);
}

bool hasOnbTypeI(int m) {
    if (m < 2 || m > kOnbTypeILast) return false;
    const int p = m + 1;
    return isPrime(p) && orderModulo(2, p) == p - 1;
}

int storedGnbType(int m) {
    for (const auto& gnb : kStoredGnbs) {
        if (gnb.m == m) return gnb.t;
    }
    return 0;
}

ZiStatus gaussianTable(int m, int t, std::int32_t* table, int capacity) {
    if (m < 2 || t < 1) return kNoBasis;
    const int width = tableWidth(t);
    if (capacity < tableEntries(m, width)) return kTableTooSmall;
    const int p = t * m + 1;
    if (!isPrime(p)) return kNoBasis;
    // u generates the subgroup of order t; the cosets 2^i <u> then cover the units exactly once
    // when 2 and u together generate them, and F names each unit's coset.
    int u = 1;
    while (orderModulo(u, p) != t) ++u;
    std::vector<int> coset(static_cast<std::size_t>(p), -1);
    std::vector<int> subgroup;
    for (long long x = 1, j = 0; j < t; ++j, x = x * u % p) subgroup.push_back(static_cast<int>(x));
    for (int v : subgroup) {
        long long x = v;
        for (int i = 0; i < m; ++i, x = 2 * x % p) {
            if (coset[static_cast<std::size_t>(x)] >= 0) return kNoBasis;
            coset[static_cast<std::size_t>(x)] = i;
        }
    }
    // beta_0 * beta_j = sum over the subgroup pairs of gamma^(u^a + 2^j u^b). The product is
    // fixed by x -> x^u, so the powers fall on each coset a multiple of t times, and every t of
    // them make one beta_s; a zero exponent gives 1, which is the sum of all beta_i.
    // product[j][s] is the coefficient of beta_s.
    std::vector<std::vector<char>> product(static_cast<std::size_t>(m), std::vector<char>(static_cast<std::size_t>(m), 0));
    std::vector<int> hits(static_cast<std::size_t>(m));
    long long twoJ = 1;
    for (int j = 0; j < m; ++j, twoJ = twoJ * 2 % p) {
        std::fill(hits.begin(), hits.end(), 0);
        int ones = 0;
        for (int ua : subgroup) {
            for (int ub : subgroup) {
                const long long e = (ua + twoJ * ub) % p;
                if (e == 0) {
                    ++ones;
                } else {
                    ++hits[static_cast<std::size_t>(coset[static_cast<std::size_t>(e)])];
                }
            }
        }
        auto& row = product[static_cast<std::size_t>(j)];
        for (int s = 0; s < m; ++s) {
            row[static_cast<std::size_t>(s)] = static_cast<char>(((hits[static_cast<std::size_t>(s)] / t) + ones) & 1);
        }
    }
    return tableFromProducts(m, width, product, table, capacity);
}

ZiStatus tableFromProducts(int m, int width, const std::vector<std::vector<char>>& product, std::int32_t* table,
                           int capacity) {
    if (capacity < tableEntries(m, width)) return kTableTooSmall;
    // lambda(i, j) = coefficient of beta_(-i) in beta_0 * beta_(j-i).
    const auto lambda = [&](int i, int j) {
        return product[static_cast<std::size_t>(((j - i) % m + m) % m)][static_cast<std::size_t>((m - i) % m)] != 0;
    };
    // Row 0 has one term: position 1 for even types (beta^2 = beta_1 is the only product with
    // a beta_0 term there), m/2 for type 1 (beta_0 * beta_(m/2) = 1).
    int rowZeroTerms = 0;
    for (int j = 0; j < m; ++j) {
        if (!lambda(0, j)) continue;
        table[0] = j;
        ++rowZeroTerms;
    }
    if (rowZeroTerms != 1) return kNoBasis;
    for (int i = 1; i < m; ++i) {
        std::int32_t* row = table + 1 + (i - 1) * width;
        int count = 0;
        for (int j = 0; j < m; ++j) {
            if (!lambda(i, j)) continue;
            if (count == width) return kNoBasis;
            row[count++] = j;
        }
        if (count == 0) return kNoBasis;
        std::fill(row + count, row + width, 0);
    }
    return ZI_ST_OK;
}

void multiply(int m, int t, const std::int32_t* table, const std::uint64_t* a, const std::uint64_t* b,
              std::uint64_t* c, std::uint64_t* work) {
    std::uint64_t* wa = work;
    std::uint64_t* wb = work + 2 * m;
    std::uint64_t* sequence = work + 4 * m;
    const int sequenceBits = 2 * m + kWindow;
    const int n = zi::gf2::wordsForBits(m);
    expand(m, a, wa, sequence, sequenceBits);
    expand(m, b, wb, sequence, sequenceBits);
    std::fill(sequence, sequence + n, 0);
    std::uint64_t* out = sequence;  // the coefficient string c_0 .. c_(m-1), before it is placed
    for (int k = 0; k < m; k += kWindow) {
        // Row 0 has its one term; the other rows up to t, a zero after the first being padding.
        std::uint64_t acc = wa[k] & wb[table[0] + k];
        for (int i = 1; i < m; ++i) {
            const std::int32_t* row = table + 1 + (i - 1) * t;
            std::uint64_t sum = wb[row[0] + k];
            for (int e = 1; e < t && row[e] != 0; ++e) sum ^= wb[row[e] + k];
            acc ^= wa[i + k] & sum;
        }
        out[k / kWindow] = acc;
    }
    std::fill(c, c + n, 0);
    for (int k = 0; k < m; ++k) {
        const int bit = m - 1 - k;
        c[bit / kWindow] ^= ((out[k / kWindow] >> (k % kWindow)) & 1U) << (bit % kWindow);
    }
    std::fill(work, work + workWords(m), 0);
}

void square(int m, const std::uint64_t* a, std::uint64_t* c) {
    const int n = zi::gf2::wordsForBits(m);
    const int topBits = m % kWindow;
    const std::uint64_t topMask = topBits == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << topBits) - 1;
    // Bits above m are not part of the element: they must not shift down into it.
    const auto word = [&](int w) { return w == n - 1 ? a[w] & topMask : a[w]; };
    const std::uint64_t low = a[0] & 1U;  // a_(m-1) becomes c_0, the top bit
    for (int w = 0; w < n; ++w) {
        const std::uint64_t next = w + 1 < n ? word(w + 1) : 0;
        c[w] = (word(w) >> 1) | (next << (kWindow - 1));
    }
    c[(m - 1) / kWindow] ^= low << ((m - 1) % kWindow);
}

}  // namespace zi::nb
