#!/usr/bin/python3
"""Writes the table of the lowest irreducible trinomial or pentanomial of every degree 2..400.

A second implementation, kept apart from the library's: polynomials over GF(2) are Python
integers (bit i is the coefficient of x^i) and the decision is Rabin's test (f of degree m is
irreducible iff x^(2^m) = x mod f and gcd(x^(2^(m/q)) - x, f) = 1 for every prime q dividing
m). A quick gcd against x^(2^i) - x for small i only weeds out candidates with a small factor.

The order of the search: trinomials x^m + x^k + 1 for k = 1 .. m-1, then pentanomials
x^m + x^k1 + x^k2 + x + 1 for k2 = 2 .. m-2 (outer) and k1 = k2+1 .. m-1 (inner).

Output lines: "m t k" for a trinomial, "m p k1 k2" for a pentanomial.
Usage: gen_reduction_polys.py OUTPUT [FIRST LAST]
"""

import sys

SMALL_FACTOR_DEGREES = 16


def square(a):
    # Squaring over GF(2) spreads bit i to bit 2i.
    return int('0'.join(format(a, 'b')), 2)


def reduce_sparse(a, m, low_exponents):
    # x^m = sum of x^e for the low exponents of f.
    mask = (1 << m) - 1
    while a >> m:
        high = a >> m
        a &= mask
        for e in low_exponents:
            a ^= high << e
    return a


def poly_mod(a, b):
    nb = b.bit_length()
    while a.bit_length() >= nb:
        a ^= b << (a.bit_length() - nb)
    return a


def poly_gcd(a, b):
    while b:
        a, b = b, poly_mod(a, b)
    return a


def prime_factors(n):
    out, q = [], 2
    while q * q <= n:
        if n % q == 0:
            out.append(q)
            while n % q == 0:
                n //= q
        q += 1
    if n > 1:
        out.append(n)
    return out


def is_irreducible(m, low_exponents):
    f = (1 << m)
    for e in low_exponents:
        f ^= 1 << e
    x = 2
    # Frobenius powers x^(2^i) mod f for i = 0 .. m.
    powers = [x]
    for _ in range(m):
        powers.append(reduce_sparse(square(powers[-1]), m, low_exponents))
        i = len(powers) - 1
        if i <= min(SMALL_FACTOR_DEGREES, m // 2) and poly_gcd(f, powers[i] ^ x) != 1:
            return False
    if powers[m] != x:
        return False
    return all(poly_gcd(f, powers[m // q] ^ x) == 1 for q in prime_factors(m))


def lowest(m):
    for k in range(1, m):
        if is_irreducible(m, (k, 0)):
            return '%d t %d' % (m, k)
    for k2 in range(2, m - 1):
        for k1 in range(k2 + 1, m):
            if is_irreducible(m, (k1, k2, 1, 0)):
                return '%d p %d %d' % (m, k1, k2)
    raise SystemExit('no trinomial or pentanomial of degree %d' % m)


def main():
    first, last = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (2, 400)
    with open(sys.argv[1], 'w') as out:
        for m in range(first, last + 1):
            out.write(lowest(m) + '\n')


if __name__ == '__main__':
    main()
