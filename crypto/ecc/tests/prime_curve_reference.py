"""A second implementation of the prime-curve operations the toolkit runs, on Python's integers:
affine points of y^2 = x^3 + a x + b over GF(p), the private-value draw, the public point, ECDSA
signing and verification (X9.62) and the ECDH secret with and without the cofactor.

Reads one curve a line on standard input, "p a b gx gy n h seed" (hexadecimal, the seed
decimal), and answers one line a curve with the values the toolkit must reproduce for keys,
nonce and digest drawn here from the seed:

    d1 d2 k digest Q1 Q2 signature secret cofactor-secret

d1, d2 and k are the bytes of value - 1 the draw reads (the order's byte length N, the value
being the bytes plus one), Q1 = d1 G and Q2 = d2 G uncompressed (0x04, x, y of L = ceil(bits(p)
/ 8) bytes each), the signature r || s (N bytes each) of the digest with nonce k and key d1,
the secret the x-coordinate of d1 Q2 (L bytes) and the cofactor secret that of ((d1 h) mod n)
Q2.
"""
import hashlib
import random
import sys

INFINITY = None


def add(P, Q, a, p):
    if P is INFINITY:
        return Q
    if Q is INFINITY:
        return P
    x1, y1 = P
    x2, y2 = Q
    if x1 == x2:
        if (y1 + y2) % p == 0:
            return INFINITY
        slope = (3 * x1 * x1 + a) * pow(2 * y1, -1, p) % p
    else:
        slope = (y2 - y1) * pow(x2 - x1, -1, p) % p
    x3 = (slope * slope - x1 - x2) % p
    return (x3, (slope * (x1 - x3) - y1) % p)


def mul(k, P, a, p):
    result = INFINITY
    while k > 0:
        if k & 1:
            result = add(result, P, a, p)
        P = add(P, P, a, p)
        k >>= 1
    return result


def on_curve(P, a, b, p):
    x, y = P
    return (y * y - (x * x * x + a * x + b)) % p == 0


def digest_integer(digest, n):
    # The leftmost bits(n) bits of the digest.
    nbits = n.bit_length()
    if 8 * len(digest) <= nbits:
        return int.from_bytes(digest, 'big')
    size = (nbits + 7) // 8
    e = int.from_bytes(digest[:size], 'big')
    return e >> (8 - nbits % 8) if nbits % 8 else e


def sign(d, k, digest, G, a, p, n):
    r = mul(k, G, a, p)[0] % n
    s = pow(k, -1, n) * (digest_integer(digest, n) + d * r) % n
    assert r != 0 and s != 0
    return r, s


def verify(Q, r, s, digest, G, a, p, n):
    if not (0 < r < n and 0 < s < n):
        return False
    w = pow(s, -1, n)
    R = add(mul(digest_integer(digest, n) * w % n, G, a, p), mul(r * w % n, Q, a, p), a, p)
    return R is not INFINITY and R[0] % n == r


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        fields = line.split()
        p, a, b, gx, gy, n, h = (int(v, 16) for v in fields[:7])
        rng = random.Random(int(fields[7]))
        G = (gx, gy)
        assert on_curve(G, a, b, p) and mul(n, G, a, p) is INFINITY
        L = (p.bit_length() + 7) // 8
        N = (n.bit_length() + 7) // 8

        def encode(P):
            return '04' + P[0].to_bytes(L, 'big').hex() + P[1].to_bytes(L, 'big').hex()

        d1, d2, k = (rng.randrange(1, n) for _ in range(3))
        digest = hashlib.sha256(rng.randbytes(40)).digest()
        Q1, Q2 = mul(d1, G, a, p), mul(d2, G, a, p)
        r, s = sign(d1, k, digest, G, a, p, n)
        assert verify(Q1, r, s, digest, G, a, p, n)
        secret = mul(d1, Q2, a, p)
        scaled = mul(d1 * h % n, Q2, a, p)
        print((d1 - 1).to_bytes(N, 'big').hex(), (d2 - 1).to_bytes(N, 'big').hex(),
              (k - 1).to_bytes(N, 'big').hex(), digest.hex(), encode(Q1), encode(Q2),
              r.to_bytes(N, 'big').hex() + s.to_bytes(N, 'big').hex(), secret[0].to_bytes(L, 'big').hex(),
              scaled[0].to_bytes(L, 'big').hex())


main()
