#!/usr/bin/python3
"""Second implementation of the elliptic-curve deterministic random generator.

Provenance: written from NIST SP 800-90A (Dual_EC_DRBG, section 10.3.1; Hash_df, section
10.4.1; the points P and Q of Appendix A.1), FIPS 186 (the curves P-256, P-384 and P-521)
and this system's own description of its generator, without reading the generator's C++
code. Plain Python 3: hashlib and integer arithmetic in affine coordinates, nothing else.

The generator as this system describes it:
- instantiate: s = Hash_df(entropy || nonce || personalisation, seedlen); the first
  reference value is x(s*Q);
- reseed: the seedlen bits of s are placed at the left of their ceil(seedlen/8) bytes
  (zero bits after them, as pad8 does), then s = Hash_df(s || entropy || additional, seedlen);
  a reseed whose material equals what was kept from instantiation is refused;
- generate: prediction resistance reseeds first with the additional input, which is then
  spent; otherwise additional input enters as s = s XOR Hash_df(additional, seedlen); each
  block is s = x(s*P), r = x(s*Q), the block being the rightmost outlen bits of r; a
  reference value equal to the previous one fails, and so (while the continuous test is on)
  does an output block equal to the previous block; the first block after instantiation is
  kept back for that comparison and not output; blocks are cut from their left; after the
  blocks s = x(s*P);
- Hash_df output of a bit count that is not a whole number of bytes is the leftmost bits of
  the digest stream, right-aligned in the bytes (the number's value).

Interface: one JSON object per standard-input line; after each one line is printed,
"<s> <r> <out>": s as big-endian hex of ceil(seedlen/8) bytes, r the last reference value in
lowercase hex without leading zeros, out the bytes produced as hex or "-" when none.
A command that fails prints the same line followed by " error" (out then holds the bytes
produced before the failure, or "-"); once the continuous test has failed, or a reference
value repeated, the generator stays failed.

  {"op":"instantiate","curve":"P-256"|"P-384"|"P-521","digest":"sha256","entropy":hex,
   "nonce":hex,"pers":hex}
  {"op":"set_s","s":hex}
  {"op":"reseed","entropy":hex,"add":hex}
  {"op":"generate","n":bytes,"add":hex,"pr_entropy":hex (optional),"withhold":bool (default
   true; false runs with the continuous test off)}
`main()` runs that loop on standard input and output. As a module: DualEc(curve, digest),
its instantiate(entropy, nonce, pers), reseed(entropy, add) and generate(n, add, pr_entropy or
None, continuous_test) (raising GeneratorFailed), and its fields s, sbytes and fresh.

Readings where the description leaves room:
- The first reference value after instantiation is x(s*Q) (one passage says x(s*P); the
  generator's own description of instantiation says x(s*Q), and that is followed).
- "withhold": false turns the whole block comparison off, as the known-answer runs do; the
  repeated-reference check stays on.
- A request for 0 bytes computes no block (none is kept back either) but still ends with
  s = x(s*P). Empty additional input counts as none.
- What instantiation keeps for the reseed comparison: the first (strength/2 + 7)/8 bytes of
  the entropy input, then the nonce and the personalisation.
- The point at infinity has x = 0. set_s changes s only.
"""

import hashlib
import json
import os
import sys

# The published Q points, kept beside this file.
POINTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dual_ec_points.txt")
POINTS_FILE_FALLBACK = POINTS_FILE

# Additional input and personalisation longer than this are refused.
MAX_INPUT_BYTES = 1024

# FIPS 186 prime curves y^2 = x^3 - 3x + b over GF(p).
CURVES = {
    "P-256": {
        "p": 2**256 - 2**224 + 2**192 + 2**96 - 1,
        "b": 0x5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b,
        "strength": 128, "seedlen": 256, "outlen": 240,
    },
    "P-384": {
        "p": 2**384 - 2**128 - 2**96 + 2**32 - 1,
        "b": int("b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875a"
                 "c656398d8a2ed19d2a85c8edd3ec2aef", 16),
        "strength": 192, "seedlen": 384, "outlen": 368,
    },
    "P-521": {
        "p": 2**521 - 1,
        "b": int("0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef1"
                 "09e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00", 16),
        "strength": 256, "seedlen": 521, "outlen": 504,
    },
}


def load_points():
    path = POINTS_FILE if os.path.exists(POINTS_FILE) else POINTS_FILE_FALLBACK
    values = {}
    with open(path, encoding="ascii") as handle:
        for line in handle:
            fields = line.split()
            if len(fields) != 3 or line.startswith("#"):
                continue
            values[(fields[0], fields[1])] = int(fields[2], 16)
    for name, curve in CURVES.items():
        curve["P"] = (values[(name, "Px")], values[(name, "Py")])
        curve["Q"] = (values[(name, "Qx")], values[(name, "Qy")])
        for point in (curve["P"], curve["Q"]):
            if not on_curve(curve, point):
                raise SystemExit("point of %s is not on the curve" % name)


def on_curve(curve, point):
    p = curve["p"]
    x, y = point
    return (y * y - (x * x * x - 3 * x + curve["b"])) % p == 0


def point_add(curve, a, b):
    """Affine addition; None is the point at infinity."""
    p = curve["p"]
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0]:
        if (a[1] + b[1]) % p == 0:
            return None
        slope = (3 * a[0] * a[0] - 3) * pow(2 * a[1], -1, p) % p
    else:
        slope = (b[1] - a[1]) * pow(b[0] - a[0], -1, p) % p
    x = (slope * slope - a[0] - b[0]) % p
    y = (slope * (a[0] - x) - a[1]) % p
    return (x, y)


def point_mul(curve, scalar, point):
    result = None
    addend = point
    while scalar:
        if scalar & 1:
            result = point_add(curve, result, addend)
        addend = point_add(curve, addend, addend)
        scalar >>= 1
    return result


def x_of(curve, scalar, point):
    """x(scalar * point); the point at infinity reads as 0."""
    product = point_mul(curve, scalar, point)
    return 0 if product is None else product[0]


def hash_df(digest, data, bits):
    """SP 800-90A Hash_df: the leftmost `bits` bits of the digest stream, as a number."""
    out = b""
    counter = 1
    want = (bits + 7) // 8
    while len(out) < want:
        out += hashlib.new(digest, bytes([counter]) + bits.to_bytes(4, "big") + data).digest()
        counter += 1
    value = int.from_bytes(out[:want], "big")
    return value >> (want * 8 - bits)


class GeneratorFailed(Exception):
    def __init__(self, produced=b""):
        super().__init__("generator failed")
        self.produced = produced


class DualEc:
    """One generator on one curve; `s` is the state as a number, `fresh` marks that the
    first block after instantiation is still to be kept back."""

    def __init__(self, curve_name, digest="sha256"):
        if "Q" not in CURVES[curve_name]:
            load_points()
        self.curve = CURVES[curve_name]
        # "sha256", "SHA-256" and "SHA256" name the same digest.
        self.digest = digest.lower().replace("-", "")
        hashlib.new(self.digest)
        self.sbytes = (self.curve["seedlen"] + 7) // 8
        self.s = 0
        self.r = 0
        self.previous_r = None
        self.last_block = None
        self.fresh = False
        self.kept_seed = b""
        self.failed = False

    def s_bytes(self):
        return self.s.to_bytes(self.sbytes, "big")

    def instantiate(self, entropy, nonce, pers):
        if len(pers) > MAX_INPUT_BYTES:
            raise GeneratorFailed()
        self.s = hash_df(self.digest, entropy + nonce + pers, self.curve["seedlen"])
        # What a later reseed must not repeat: part of the entropy, the nonce, the string.
        keep = (self.curve["strength"] // 2 + 7) // 8
        self.kept_seed = entropy[:keep] + nonce + pers
        self.r = x_of(self.curve, self.s, self.curve["Q"])
        self.previous_r = self.r
        self.last_block = None
        self.fresh = True
        self.failed = False

    def padded_s(self):
        """s's seedlen bits at the left of its bytes (pad8)."""
        spare = self.sbytes * 8 - self.curve["seedlen"]
        return (self.s << spare).to_bytes(self.sbytes, "big")

    def reseed(self, entropy, add):
        if self.failed or len(add) > MAX_INPUT_BYTES:
            raise GeneratorFailed()
        material = self.padded_s() + entropy + add
        if material == self.kept_seed:
            raise GeneratorFailed()
        self.s = hash_df(self.digest, material, self.curve["seedlen"])

    def generate(self, n, add, pr_entropy, continuous_test):
        if self.failed or len(add) > MAX_INPUT_BYTES:
            raise GeneratorFailed()
        if pr_entropy is not None:
            self.reseed(pr_entropy, add)
            add = b""
        if add:
            self.s ^= hash_df(self.digest, add, self.curve["seedlen"])
        block_len = self.curve["outlen"] // 8
        out = b""
        if continuous_test and self.fresh and n > 0:
            self.last_block = self.next_block(out)
            self.fresh = False
        while len(out) < n:
            block = self.next_block(out)
            if continuous_test:
                if self.last_block is not None and block == self.last_block:
                    self.failed = True
                    raise GeneratorFailed(out)
                self.last_block = block
            out += block[:min(block_len, n - len(out))]
        self.s = x_of(self.curve, self.s, self.curve["P"])
        return out

    def next_block(self, produced):
        self.s = x_of(self.curve, self.s, self.curve["P"])
        r = x_of(self.curve, self.s, self.curve["Q"])
        self.r = r
        if r == self.previous_r:
            self.failed = True
            raise GeneratorFailed(produced)
        self.previous_r = r
        block_len = self.curve["outlen"] // 8
        return (r % (1 << self.curve["outlen"])).to_bytes(block_len, "big")


def run(stream_in, stream_out):
    gen = None
    for line in stream_in:
        line = line.strip()
        if not line:
            continue
        cmd = json.loads(line)
        op = cmd["op"]
        out = b""
        error = False
        try:
            if op == "instantiate":
                fresh = DualEc(cmd["curve"], cmd.get("digest", "sha256"))
                fresh.instantiate(bytes.fromhex(cmd.get("entropy", "")),
                                  bytes.fromhex(cmd.get("nonce", "")),
                                  bytes.fromhex(cmd.get("pers", "")))
                gen = fresh
            elif gen is None:
                raise GeneratorFailed()
            elif op == "set_s":
                gen.s = int(cmd["s"], 16) if cmd["s"] else 0
            elif op == "reseed":
                gen.reseed(bytes.fromhex(cmd.get("entropy", "")), bytes.fromhex(cmd.get("add", "")))
            elif op == "generate":
                pr = cmd.get("pr_entropy")
                out = gen.generate(int(cmd["n"]), bytes.fromhex(cmd.get("add", "")),
                                   None if pr is None else bytes.fromhex(pr),
                                   bool(cmd.get("withhold", True)))
            else:
                raise SystemExit("unknown op %r" % op)
        except GeneratorFailed as failure:
            out = failure.produced
            error = True
        if gen is None:
            line_out = "- - -"
        else:
            line_out = "%s %x %s" % (gen.s_bytes().hex(), gen.r, out.hex() if out else "-")
        stream_out.write(line_out + (" error" if error else "") + "\n")
        stream_out.flush()


def main():
    run(sys.stdin, sys.stdout)


if __name__ == "__main__":
    main()
