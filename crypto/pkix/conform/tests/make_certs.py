# Writes test certificates for the conformance checks as raw DER, built from the X.509
# structure by hand so that versions, unique identifiers and extensions can break the rules.
# The signature is filler: the checks judge the fields, not the signature.
#   make_certs.py FOLDER   writes NAME.der for every case below
import sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec


def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytes([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def name(cn):
    return seq(tlv(0x31, seq(oid("2.5.4.3"), tlv(0x0C, cn.encode()))))


def ext(o, value, critical=False):
    return seq(oid(o), tlv(0x01, b"\xff") if critical else b"", tlv(0x04, value))


KEY = ec.generate_private_key(ec.SECP256R1()).public_key().public_bytes(
    serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
SHA256_RSA = seq(oid("1.2.840.113549.1.1.11"), tlv(0x05, b""))
BASIC = seq(tlv(0x01, b"\xff"))
KEY_USAGE = tlv(0x03, b"\x07\x80")
AIA = seq(seq(oid("1.3.6.1.5.5.7.48.1"), tlv(0x86, b"http://ocsp.example")))


def cert(version, extensions=(), issuer_uid=None, subject_uid=None):
    tbs = b""
    if version > 1:
        tbs += tlv(0xA0, tlv(0x02, bytes([version - 1])))
    tbs += tlv(0x02, b"\x01\x02") + SHA256_RSA + name("Conformance CA")
    tbs += seq(tlv(0x17, b"260101000000Z"), tlv(0x17, b"270101000000Z")) + name("Conformance leaf") + KEY
    if issuer_uid is not None:
        tbs += tlv(0x81, b"\x00" + issuer_uid)
    if subject_uid is not None:
        tbs += tlv(0x82, b"\x00" + subject_uid)
    if extensions:
        tbs += tlv(0xA3, seq(*extensions))
    return seq(seq(tbs), SHA256_RSA, tlv(0x03, b"\x00" + bytes(range(64))))


CASES = {
    "v1_with_extension": cert(1, [ext("2.5.29.19", BASIC, True)]),
    "v1_with_subject_uid": cert(1, subject_uid=b"\x01\x02"),
    "v1_with_issuer_uid": cert(1, issuer_uid=b"\x03"),
    "v2_with_subject_uid": cert(2, subject_uid=b"\x01\x02"),
    "v2_with_extension": cert(2, [ext("2.5.29.15", KEY_USAGE, True)]),
    "v3_two_key_usage": cert(3, [ext("2.5.29.15", KEY_USAGE, True), ext("2.5.29.15", KEY_USAGE, False)]),
    "v3_critical_unknown": cert(3, [ext("1.2.3.4.5", tlv(0x05, b""), True)]),
    "v3_critical_aia": cert(3, [ext("1.3.6.1.5.5.7.1.1", AIA, True)]),
    "v3_two_unknown": cert(3, [ext("1.2.3.4.5", tlv(0x05, b"")), ext("1.2.3.4.6", tlv(0x05, b""))]),
    "v3_clean": cert(3, [ext("2.5.29.19", BASIC, True), ext("2.5.29.15", KEY_USAGE, True)]),
}

if __name__ == "__main__":
    for n, der in CASES.items():
        open(f"{sys.argv[1]}/{n}.der", "wb").write(der)
