"""Reads PKCS #12 files with Python's cryptography and prints, per file, one line:
name|password|key|certificates|names. The password is the first of "cryptography",
"password" and none that opens the file; the key is its traditional DER (hex, RSA) or its
kind ("type:dsa" or "type:other"); certificates are the DER of every certificate, sorted;
names are "certificate hex=friendly name as big-endian UTF-16 hex" pairs, sorted. Unreadable files print
name|-."""
import os
import sys

from cryptography.hazmat.primitives.asymmetric import dsa, rsa
from cryptography.hazmat.primitives.serialization import (Encoding, NoEncryption, PrivateFormat,
                                                          pkcs12)

for path in sys.argv[1:]:
    data = open(path, "rb").read()
    name = os.path.basename(path)
    for password in (b"cryptography", b"password", None):
        try:
            p = pkcs12.load_pkcs12(data, password)
            break
        except Exception:
            p = None
    if p is None:
        print(name + "|-")
        continue
    key = ""
    if p.key is not None:
        if isinstance(p.key, rsa.RSAPrivateKey):
            key = p.key.private_bytes(Encoding.DER, PrivateFormat.TraditionalOpenSSL, NoEncryption()).hex()
        else:
            key = "type:dsa" if isinstance(p.key, dsa.DSAPrivateKey) else "type:other"
    certs = ([p.cert] if p.cert is not None else []) + list(p.additional_certs)
    ders = sorted(c.certificate.public_bytes(Encoding.DER).hex() for c in certs)
    names = sorted(c.certificate.public_bytes(Encoding.DER).hex() + "=" + (c.friendly_name or b"").decode("utf-8").encode("utf-16-be").hex()
                   for c in certs)
    print("|".join([name, "none" if password is None else password.decode(), key, ",".join(ders), ",".join(names)]))
