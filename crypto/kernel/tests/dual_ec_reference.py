#!/usr/bin/python3
"""Dual_EC_DRBG written from NIST SP 800-90A (2007, section 10.3.1 and Appendix A.1) and this
system's own description of its generator, independent of the C++ code: plain affine curve
arithmetic on Python integers, Hash_df over hashlib.

Readings of this system's rules, written down here because the standard does not fix them:
- instantiate: s = Hash_df(entropy input || nonce || personalisation string, seedlen); the
  first reference value ("previous r") is x(s Q), and the block counter is 0;
- s is kept as a seedlen-bit number in ceil(seedlen / 8) bytes, right-aligned; Hash_df output
  of 521 bits is its leftmost 521 bits, right-aligned in 66 bytes;
- reseed: the seed material is s written left-aligned (its bytes shifted left by
  8 - seedlen mod 8 bits when seedlen is not a whole number of bytes), then the entropy input,
  then the additional input; s = Hash_df(seed material, seedlen); the block counter is 0;
- generate: with prediction resistance on, reseed first with the additional input, which is
  then used up (it is not also mixed into s); otherwise, with additional input,
  s = s xor Hash_df(additional input, seedlen). Per block: s = x(s P), r = x(s Q), r must differ
  from the previous r and becomes it; the block is the rightmost outlen bits of r (outlen a
  multiple of 8). With the continuous test on, the first block after instantiation is kept for
  comparison and not output. After the blocks, s = x(s P);
- a request takes min(outlen / 8, bytes still missing) of each output block.

Reads commands as JSON lines on standard input and writes one JSON answer per command:
  {"op": "instantiate", "curve": "P-256", "digest": "sha256", "entropy": hex, "nonce": hex, "pers": hex}
  {"op": "set_s", "s": hex}
  {"op": "reseed", "entropy": hex, "add": hex}
  {"op": "generate", "n": int, "add": hex, "pr_entropy": hex or null, "withhold": bool}
Each answer is one line "S R OUT" of hex: s (ceil(seedlen/8) bytes), the previous r (minimal
hex) and the output ("-" when none).
"""
import hashlib
import json
import sys

CURVES = {
    "P-256": {
        "p": 2**256 - 2**224 + 2**192 + 2**96 - 1,
        "seedlen": 256, "outlen": 240,
        "P": (0x6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296,
              0x4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5),
        "Q": (0xc97445f45cdef9f0d3e05e1e585fc297235b82b5be8ff3efca67c59852018192,
              0xb28ef557ba31dfcbdd21ac46e2a91e3c304f44cb87058ada2cb815151e610046),
    },
    "P-384": {
        "p": 2**384 - 2**128 - 2**96 + 2**32 - 1,
        "seedlen": 384, "outlen": 368,
        "P": (0xaa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7,
              0x3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f),
        "Q": (0x8e722de3125bddb05580164bfe20b8b432216a62926c57502ceede31c47816edd1e89769124179d0b695106428815065,
              0x023b1660dd701d0839fd45eec36f9ee7b32e13b315dc02610aa1b636e346df671f790f84c5e09b05674dbb7e45c803dd),
    },
    "P-521": {
        "p": 2**521 - 1,
        "seedlen": 521, "outlen": 504,
        "P": (0x00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66,
              0x011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650),
        "Q": (0x01b9fa3e518d683c6b65763694ac8efbaec6fab44f2276171a42726507dd08add4c3b3f4c1ebc5b1222ddba077f722943b24c3edfa0f85fe24d0c8c01591f0be6f63,
              0x01f3bdba585295d9a1110d1df1f9430ef8442c5018976ff3437ef91b81dc0b8132c8d5c39c32d0e004a3092b7d327c0e7a4d26d2c7b69b58f9066652911e457779de),
    },
}


def ec_add(p, A, B):
    if A is None:
        return B
    if B is None:
        return A
    if A[0] == B[0] and (A[1] + B[1]) % p == 0:
        return None
    if A == B:
        lam = (3 * A[0] * A[0] - 3) * pow(2 * A[1], -1, p) % p
    else:
        lam = (B[1] - A[1]) * pow(B[0] - A[0], -1, p) % p
    x = (lam * lam - A[0] - B[0]) % p
    return (x, (lam * (A[0] - x) - A[1]) % p)


def ec_mul(p, k, A):
    R = None
    while k:
        if k & 1:
            R = ec_add(p, R, A)
        A = ec_add(p, A, A)
        k >>= 1
    return R


def x_of(p, k, A):
    R = ec_mul(p, k, A)
    return 0 if R is None else R[0]


def hash_df(digest, data, bits):
    """SP 800-90A Hash_df: the leftmost `bits` bits as a number."""
    out = b""
    counter = 1
    while len(out) * 8 < bits:
        out += hashlib.new(digest, bytes([counter]) + bits.to_bytes(4, "big") + data).digest()
        counter += 1
    return int.from_bytes(out, "big") >> (len(out) * 8 - bits)


class DualEc:
    def __init__(self, curve, digest):
        self.c = CURVES[curve]
        self.digest = digest
        self.seedlen = self.c["seedlen"]
        self.sbytes = (self.seedlen + 7) // 8
        self.s = 0
        self.r = 0
        self.fresh = True

    def instantiate(self, entropy, nonce, pers):
        self.s = hash_df(self.digest, entropy + nonce + pers, self.seedlen)
        self.r = x_of(self.c["p"], self.s, self.c["Q"])
        self.fresh = True

    def reseed(self, entropy, add):
        left = self.s << (self.sbytes * 8 - self.seedlen)
        material = left.to_bytes(self.sbytes, "big") + entropy + add
        self.s = hash_df(self.digest, material, self.seedlen)

    def generate(self, n, add, pr_entropy, withhold):
        p = self.c["p"]
        if pr_entropy is not None:
            self.reseed(pr_entropy, add)
            add = b""
        if add:
            self.s ^= hash_df(self.digest, add, self.seedlen)
        blen = self.c["outlen"] // 8
        out = b""
        while len(out) < n:
            self.s = x_of(p, self.s, self.c["P"])
            r = x_of(p, self.s, self.c["Q"])
            if r == self.r:
                raise RuntimeError("repeated block")
            self.r = r
            block = (r % (1 << self.c["outlen"])).to_bytes(blen, "big")
            if withhold and self.fresh:
                self.fresh = False
                continue
            self.fresh = False
            out += block[: n - len(out)]
        self.s = x_of(p, self.s, self.c["P"])
        return out

    def answer(self, out):
        return "%s %x %s" % (self.s.to_bytes(self.sbytes, "big").hex(), self.r, out.hex() if out else "-")


def main():
    drbg = None
    for line in sys.stdin:
        if not line.strip():
            continue
        cmd = json.loads(line)
        op = cmd["op"]
        out = b""
        if op == "instantiate":
            drbg = DualEc(cmd["curve"], cmd.get("digest", "sha256"))
            drbg.instantiate(bytes.fromhex(cmd["entropy"]), bytes.fromhex(cmd["nonce"]), bytes.fromhex(cmd["pers"]))
        elif op == "set_s":
            drbg.s = int(cmd["s"], 16)
        elif op == "reseed":
            drbg.reseed(bytes.fromhex(cmd["entropy"]), bytes.fromhex(cmd["add"]))
        elif op == "generate":
            pr = cmd.get("pr_entropy")
            out = drbg.generate(cmd["n"], bytes.fromhex(cmd["add"]), None if pr is None else bytes.fromhex(pr),
                                cmd.get("withhold", True))
        else:
            raise ValueError(op)
        print(drbg.answer(out))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
