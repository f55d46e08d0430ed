#!/usr/bin/python3
"""Writes the revocation-list benchmark's input with Python and its cryptography package:

usage: make_crl_100k.py LIST.der CERT.der

LIST.der: a version 2 list of 100 000 entries (issuer "CN=Bench CA"), signed with SHA-256 and
a throwaway RSA key; CERT.der: a certificate of that issuer whose serial is the list's last
entry, the one the benchmark searches for. The entries are assembled as DER here (the list
builder takes minutes for this many); cryptography signs the list, then reads it back and
checks its signature and its last serial before anything is written.
"""

import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import NameOID

ENTRIES = 100000
FIRST_SERIAL = 0x100000
SHA256_RSA = bytes.fromhex("300d06092a864886f70d01010b0500")


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        size = (n.bit_length() + 7) // 8
        head = bytes([0x80 | size]) + n.to_bytes(size, "big")
    return bytes([tag]) + head + content


def integer(value):
    return tlv(0x02, value.to_bytes((value.bit_length() + 8) // 8, "big"))


def main():
    list_path, cert_path = sys.argv[1], sys.argv[2]
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    issuer = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Bench CA")])
    now = datetime.datetime(2026, 12, 1)
    this_update = tlv(0x17, b"261201000000Z")
    next_update = tlv(0x17, b"261208000000Z")
    entries = b"".join(tlv(0x30, integer(FIRST_SERIAL + i) + this_update) for i in range(ENTRIES))
    tbs = tlv(0x30, integer(1) + SHA256_RSA + issuer.public_bytes() + this_update + next_update +
              tlv(0x30, entries))
    signature = key.sign(tbs, padding.PKCS1v15(), hashes.SHA256())
    der = tlv(0x30, tbs + SHA256_RSA + tlv(0x03, b"\x00" + signature))

    crl = x509.load_der_x509_crl(der)
    if not crl.is_signature_valid(key.public_key()) or len(crl) != ENTRIES:
        raise SystemExit("the list does not read back")
    last = list(crl)[-1].serial_number
    if last != FIRST_SERIAL + ENTRIES - 1:
        raise SystemExit("the last entry is not the one written last")
    cert = (x509.CertificateBuilder().subject_name(
        x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "revoked")])).issuer_name(issuer)
        .public_key(key.public_key()).serial_number(last).not_valid_before(now)
        .not_valid_after(now + datetime.timedelta(days=30)).sign(key, hashes.SHA256()))
    with open(list_path, "wb") as f:
        f.write(der)
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))


if __name__ == "__main__":
    main()
