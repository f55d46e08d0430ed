"""A second implementation of normal-basis arithmetic over GF(2^m) for the optimal normal bases
the toolkit uses, on Python's integers, and the change to a polynomial basis.

An element is m bits a_0 .. a_(m-1), read from its most significant bit down, a_i the
coefficient of beta^(2^i). beta is the class of x in GF(2)[x]/(f): type II (2m + 1 prime, and
2 a primitive root modulo 2m + 1, or 2m + 1 = 3 mod 4 with 2 of order m) comes first, with f_0
= 1, f_1 = x + 1, f_i = x f_(i-1) + f_(i-2) and f = f_m; then type I (m + 1 prime with 2 a
primitive root), f = x^m + x^(m-1) + ... + 1. The product is taken from the table of
beta^(2^j) beta in the normal basis (the change-of-basis matrix inverted over GF(2)), and the
square is a rotation; neither goes through the polynomial basis, and both are checked against
it here.

Reads lines "m a b x y" (the curve y^2 + x y = x^3 + a x^2 + b and a point, normal-basis
elements in hexadecimal), checks the point on the curve with the normal-basis arithmetic, and
answers "f a b x y" with f and the four elements in the polynomial basis modulo f (hexadecimal,
bit i the coefficient of x^i).
"""
import random
import sys


def is_prime(n):
    return n > 1 and all(n % d for d in range(2, int(n ** 0.5) + 1))


def order_of_two(q):
    k, v = 1, 2 % q
    while v != 1:
        v = v * 2 % q
        k += 1
    return k


def field_polynomial(m):
    q = 2 * m + 1
    if is_prime(q) and (order_of_two(q) == 2 * m or (q % 4 == 3 and order_of_two(q) == m)):
        previous, current = 1, 0b11
        for _ in range(m - 1):
            previous, current = current, (current << 1) ^ previous
        return current
    if is_prime(m + 1) and order_of_two(m + 1) == m:
        return (1 << (m + 1)) - 1
    raise ValueError('no optimal normal basis of degree %d' % m)


def poly_mulmod(u, v, f, m):
    r = 0
    while v:
        if v & 1:
            r ^= u
        v >>= 1
        u <<= 1
        if (u >> m) & 1:
            u ^= f
    return r


def invert(rows, m):
    """The inverse of a GF(2) matrix (row r, column c = bit c of row r)."""
    a = list(rows)
    inv = [1 << r for r in range(m)]
    for c in range(m):
        pivot = next(r for r in range(c, m) if (a[r] >> c) & 1)
        a[c], a[pivot] = a[pivot], a[c]
        inv[c], inv[pivot] = inv[pivot], inv[c]
        for r in range(m):
            if r != c and (a[r] >> c) & 1:
                a[r] ^= a[c]
                inv[r] ^= inv[c]
    return inv


def times(row, matrix):
    """row . matrix: the XOR of the matrix rows row's bits select."""
    out, c = 0, 0
    while row:
        if row & 1:
            out ^= matrix[c]
        row >>= 1
        c += 1
    return out


class NormalBasis:
    def __init__(self, m):
        self.m = m
        self.f = field_polynomial(m)
        # powers[i] = beta^(2^i) in the polynomial basis.
        self.powers = [0b10]
        for _ in range(m - 1):
            p = self.powers[-1]
            self.powers.append(poly_mulmod(p, p, self.f, m))
        to_normal = invert(self.powers, m)
        # products[j] = beta^(2^j) beta, coefficient vector over the beta^(2^c) (bit c).
        self.products = [times(poly_mulmod(p, 0b10, self.f, m), to_normal) for p in self.powers]
        self.to_normal = to_normal

    # Coefficient vectors (bit i = a_i) and the element's bit string (a_0 most significant).
    def vector(self, element):
        return sum(((element >> (self.m - 1 - i)) & 1) << i for i in range(self.m))

    def element(self, vector):
        return self.vector(vector)  # the same reversal both ways

    def rotate(self, v, j):
        """beta^(2^c) -> beta^(2^(c + j)): the coefficient vector raised to the 2^j-th power."""
        j %= self.m
        mask = (1 << self.m) - 1
        return ((v << j) | (v >> (self.m - j))) & mask

    def mul(self, a, b):
        va, vb = self.vector(a), self.vector(b)
        out = 0
        for i in range(self.m):
            if not (va >> i) & 1:
                continue
            for j in range(self.m):
                if (vb >> j) & 1:
                    # beta^(2^i) beta^(2^j) = (beta^(2^(i-j)) beta)^(2^j)
                    out ^= self.rotate(self.products[(i - j) % self.m], j)
        return self.element(out)

    def sqr(self, a):
        return self.element(self.rotate(self.vector(a), 1))

    def to_polynomial(self, a):
        return times(self.vector(a), self.powers)


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        m, a, b, x, y = (int(v, 16) for v in line.split())
        nb = NormalBasis(m)
        # The arithmetic against the polynomial basis, on the curve's own elements and random ones.
        rng = random.Random(m)
        samples = [a, b, x, y] + [rng.getrandbits(m) for _ in range(8)]
        for u in samples:
            for v in samples[:6]:
                assert nb.to_polynomial(nb.mul(u, v)) == poly_mulmod(nb.to_polynomial(u), nb.to_polynomial(v), nb.f, m)
            assert nb.sqr(u) == nb.mul(u, u)
        one = (1 << m) - 1
        assert nb.to_polynomial(one) == 1
        lhs = nb.sqr(y) ^ nb.mul(x, y)
        rhs = nb.mul(nb.sqr(x), x) ^ nb.mul(a, nb.sqr(x)) ^ b
        print('%x %x %x %x %x %d' % (nb.f, nb.to_polynomial(a), nb.to_polynomial(b), nb.to_polynomial(x),
                                     nb.to_polynomial(y), lhs == rhs))


main()
