"""Writes a PFX bag by bag, for files the openssl command will not make: bags in a chosen
order with chosen localKeyIDs, a shrouded key whose parameters claim another iteration
count than the one it was encrypted with, an EC key that carries its curve as [0]
parameters. The MAC (SHA-1, 2048 iterations) is always right.

  p12_build.py OUT PASSWORD BAG...

PASSWORD is text, taken as RFC 7292 B.1 takes it: big-endian UTF-16 and two zero octets.
Each BAG is KIND=FILE followed by ",name=value" options:
  key=FILE      a PrivateKeyInfo (DER), as a pkcs8ShroudedKeyBag under
                pbeWithSHA1And3Key3DES-CBC
  eckey=FILE    an ECPrivateKey (DER, as `openssl ec -outform DER` writes it, with [0]
                parameters) wrapped as a PrivateKeyInfo for P-256, shrouded the same way
  cert=FILE     an X.509 certificate (DER) in a certBag
options:
  id=HEX        a localKeyID attribute
  iter=N        the iteration count the key is encrypted with (2048)
  claim=N       the iteration count its parameters state (iter)
"""
import hashlib
import hmac
import os
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

DATA = "1.2.840.113549.1.7.1"
SHA1 = "1.3.14.3.2.26"
TRIPLE_DES = "1.2.840.113549.1.12.1.3"
SHROUDED_BAG = "1.2.840.113549.1.12.10.1.2"
CERT_BAG = "1.2.840.113549.1.12.10.1.3"
X509 = "1.2.840.113549.1.9.22.1"
LOCAL_KEY_ID = "1.2.840.113549.1.9.21"
EC_PUBLIC_KEY = "1.2.840.10045.2.1"
P256 = "1.2.840.10045.3.1.7"
MAC_ITERATIONS = 2048


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + content


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def integer(n):
    return tlv(0x02, n.to_bytes((n.bit_length() + 8) // 8, "big"))


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytes([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def kdf(password, salt, iterations, purpose, n):
    """RFC 7292 appendix B.2 with SHA-1 (u = 20, v = 64)."""
    v = 64

    def stretch(s):
        return (s * (v * ((len(s) + v - 1) // v) // len(s) + 1))[: v * ((len(s) + v - 1) // v)] if s else b""

    block = bytearray(stretch(salt) + stretch(password))
    out = b""
    while len(out) < n:
        a = hashlib.sha1(bytes([purpose]) * v + bytes(block)).digest()
        for _ in range(iterations - 1):
            a = hashlib.sha1(a).digest()
        out += a
        b = int.from_bytes((a * (v // len(a) + 1))[:v], "big") + 1
        for j in range(0, len(block), v):
            x = (int.from_bytes(block[j : j + v], "big") + b) % (1 << (8 * v))
            block[j : j + v] = x.to_bytes(v, "big")
    return out[:n]


def shrouded(info, password, iterations, claim):
    salt = os.urandom(8)
    key = kdf(password, salt, iterations, 1, 24)
    iv = kdf(password, salt, iterations, 2, 8)
    padder = padding.PKCS7(64).padder()
    plain = padder.update(info) + padder.finalize()
    enc = Cipher(algorithms.TripleDES(key), modes.CBC(iv)).encryptor()
    ciphertext = enc.update(plain) + enc.finalize()
    return seq(seq(oid(TRIPLE_DES), seq(tlv(0x04, salt), integer(claim))), tlv(0x04, ciphertext))


def bag(layout, password):
    kind_file, *options = layout.split(",")
    kind, path = kind_file.split("=", 1)
    opts = dict(o.split("=", 1) for o in options)
    der = open(path, "rb").read()
    iterations = int(opts.get("iter", "2048"))
    claim = int(opts.get("claim", str(iterations)))
    if kind == "key":
        bag_id, value = SHROUDED_BAG, shrouded(der, password, iterations, claim)
    elif kind == "eckey":
        info = seq(integer(0), seq(oid(EC_PUBLIC_KEY), oid(P256)), tlv(0x04, der))
        bag_id, value = SHROUDED_BAG, shrouded(info, password, iterations, claim)
    elif kind == "cert":
        bag_id, value = CERT_BAG, seq(oid(X509), tlv(0xA0, tlv(0x04, der)))
    else:
        raise SystemExit("unknown bag kind " + kind)
    attributes = b""
    if "id" in opts:
        attributes = tlv(0x31, seq(oid(LOCAL_KEY_ID), tlv(0x31, tlv(0x04, bytes.fromhex(opts["id"])))))
    return seq(oid(bag_id), tlv(0xA0, value), attributes)


def main():
    out, text, *bags = sys.argv[1:]
    password = text.encode("utf-16-be") + b"\0\0"
    contents = seq(*(bag(b, password) for b in bags))
    auth_safe = seq(seq(oid(DATA), tlv(0xA0, tlv(0x04, contents))))
    mac_salt = os.urandom(8)
    mac_key = kdf(password, mac_salt, MAC_ITERATIONS, 3, 20)
    mac = hmac.new(mac_key, auth_safe, hashlib.sha1).digest()
    mac_data = seq(seq(seq(oid(SHA1), tlv(0x05, b"")), tlv(0x04, mac)), tlv(0x04, mac_salt), integer(MAC_ITERATIONS))
    pfx = seq(integer(3), seq(oid(DATA), tlv(0xA0, tlv(0x04, auth_safe))), mac_data)
    open(out, "wb").write(pfx)


main()
