# A second implementation of the discriminant searches of complex multiplication, written from
# their description alone, for the tests: Python integers and sympy's number theory.
from math import gcd, isqrt
from sympy import isprime, primerange, sqrt_mod

SMALL_PRIMES = list(primerange(2, 3000))
MOV_SIZES = [(128, 5), (143, 6), (166, 7), (187, 8), (207, 9), (227, 10), (245, 11), (263, 12),
             (281, 13), (298, 14), (314, 15), (331, 16), (347, 17), (362, 18), (377, 19), (392, 20),
             (407, 21), (421, 22), (435, 23), (449, 24), (463, 25), (476, 26), (489, 27), (502, 28),
             (513, 29)]

def mov_bound(bits):
    for limit, t in MOV_SIZES:
        if bits < limit:
            return t
    return bits * bits // 8

def max_cofactor(p, Y):
    for a in (1, 2, 3):
        if (p + 1 - a * Y) ** 2 <= 4 * p and (a + 1) * Y > p + 1 and ((a + 1) * Y - p - 1) ** 2 > 4 * p:
            return a
    return 4

CLASSES = {1: {g: {3} for g in (1, 3, 5, 7)},
           2: {1: {1, 2, 3, 5, 6}, 3: {2, 3}, 5: {1, 3, 5}, 7: {3, 6}},
           4: {1: set(range(8)), 3: {2, 3, 7}, 5: {1, 3, 5, 7}, 7: {3, 6, 7}}}

def next_discriminant(k, D, p):
    if D > 3000:
        return 200, None
    g = p % 8
    if g % 2 == 0:
        return 201, None
    classes = CLASSES[1 if k == 1 else 2 if k in (2, 3) else 4][g]
    if D != 0 and D % 8 not in classes:
        return 201, None
    D += 1
    while D % 8 not in classes:
        D += 1
    return 0, D

def is_squarefree(D):
    return all(D % (s * s) for s in SMALL_PRIMES if s * s <= D)

def check_prime_factors(D, p):
    if D < 4:
        return True
    rest = D // 2 if D % 2 == 0 else D
    for s in [q for q in SMALL_PRIMES if q > 2] + list(range(3001, rest + 1, 2)):
        if s > rest:
            break
        if rest % s == 0 and isprime(s):
            if pow(p % s, (s - 1) // 2, s) != 1:
                return False
            rest //= s
    return True

def represent(D, m, p):
    q = p if m == 0 else 2 ** (m + 2)
    roots = sqrt_mod((-D) % q, q, all_roots=True) or []
    if not roots:
        return 101, None
    x = min(roots)
    A, B, C = q, x, (x * x + D) // q
    U, V = 1, 0
    while A < 2 * abs(B) or C < A:
        d = (2 * B + C) // (2 * C)
        A, B, C = C, d * C - B, A - 2 * d * B + d * d * C
        U, V = d * U + V, -U
    if D == 11 and A == 3:
        U, V = V, -U
        A, B, C = C, -B, A
    if A == 1 or (m == 0 and A == 4):
        return 0, (U, V, A, B)
    return 203, None

def near_prime(n, X, upper, Y):
    r, h = n, 1
    for s in [q for q in SMALL_PRIMES if q <= X]:
        while r % s == 0:
            if r // s < Y:
                return 204, None
            r //= s
            h *= s
    if r > upper or not isprime(r):
        return 204, None
    return 0, (h, r)

def mov_check(T, q, r):
    return 210 if any(pow(q, i, r) == 1 for i in range(1, T + 1)) else 0

def try_trace(p, t, X, Y, T):
    last = 205
    for n in ([p + 1 - t] if t != 1 else []) + [p + 1 + t]:
        rc, hr = near_prime(n, X, 2 * p, Y)
        if rc:
            last = 205
            continue
        if mov_check(T, p, hr[1]):
            last = 210
            continue
        return 0, hr
    return last, None

def try_orders(D, p, U, V, w, B, X, Y, T):
    if D == 1:
        traces = [2 * abs(U), 2 * abs(V)]
    elif D == 3:
        traces = [2 * abs(U), abs(U + 3 * V), abs(U - 3 * V)]
    elif w == 1:
        traces = [2 * abs(U)]
    else:
        traces = [abs(4 * U + B * V)]
    rc = 205
    for t in traces:
        rc, hr = try_trace(p, t, X, Y, T)
        if rc == 0:
            return 0, hr
    return rc, None

def search_prime(p, X, Y, T, D=0):
    k = max_cofactor(p, Y)
    while True:
        rc, D = next_discriminant(k, D, p)
        if rc:
            return rc, None
        if not is_squarefree(D) or pow(p - D, (p - 1) // 2, p) != 1 or not check_prime_factors(D, p):
            continue
        rc, rep = represent(D, 0, p)
        if rc == 203:
            continue
        U, V, w, B = rep
        rc, hr = try_orders(D, p, U, V, w, B, X, Y, T)
        if rc in (205, 210):
            continue
        return rc, (D, w, hr[0], hr[1])

def class_number(D):
    count = 0
    i = 0
    while 3 * i * i <= D:
        norm = i * i + D
        A = 1 if i == 0 else 2 * i
        while A * A <= norm:
            if norm % A == 0:
                C = norm // A
                if gcd(gcd(A, 2 * i), C) == 1:
                    count += 2 if (i > 0 and A != C and A != 2 * i) else 1
            A += 1
        i += 1
    return count

def search_binary(m, X, Y, T):
    d = 3 * m * m // 4
    D = d - d % 8 + 7
    q = 2 ** m
    while D < 9000000:
        if is_squarefree(D) and class_number(D) % m == 0:
            rc, rep = represent(D, m, 0)
            if rc == 0 and rep[0] % 2 == 1:
                U = rep[0]
                subtract = (abs(U) >> 1) & 1 == 0
                n = q + 1 - abs(U) if subtract != (U < 0) else q + 1 + abs(U)
                rc, hr = near_prime(n, X, q, Y)
                if rc == 0 and mov_check(T, q, hr[1]) == 0:
                    return 0, (D, hr[0], hr[1])
        D += 8
    return 200, None
