# Writes one small certificate or revocation list per row, each carrying exactly the extensions
# given, in that order, with their OIDs and critical flags, for the tables of extensions the
# critical-extension checks recognise.
#   extension_fixtures.py FOLDER NAME=WHERE:OID:CRITICAL[:OID:CRITICAL...] ...
# writes NAME.der for every row. WHERE is "cert" (certificate extensions), "crl" (extensions of
# the list) or "entry" (extensions of the list's one revoked entry); CRITICAL is 1 or 0. An OID with a well-formed value
# below gets that value, every other OID an ASN.1 NULL: the list checks judge the OID and the flag,
# not the value.
import os
import sys

from chk_fixtures import SKI, cert, crl, ctx, dir_name, raw, uri
from make_certs import oid, seq, tlv

POINTS = seq(seq(ctx(0, ctx(0, uri("http://crl.example/a.crl")))))
ACCESS = seq(seq(oid("1.3.6.1.5.5.7.48.2"), uri("http://ca.example/ca.crt")))
NAMES = seq(ctx(2, b"a.example", constructed=False))
TIME = tlv(0x18, b"20260101000000Z")

VALUES = {
    "2.5.29.9": seq(seq(oid("2.5.4.3"), tlv(0x31, tlv(0x0C, b"x")))),
    "2.5.29.14": tlv(0x04, SKI.digest),
    "2.5.29.15": tlv(0x03, b"\x07\x80"),
    "2.5.29.16": seq(ctx(0, b"20260101000000Z", constructed=False)),
    "2.5.29.17": NAMES,
    "2.5.29.18": NAMES,
    "2.5.29.19": seq(),
    "2.5.29.20": tlv(0x02, b"\x01"),
    "2.5.29.21": tlv(0x0A, b"\x01"),
    "2.5.29.24": TIME,
    "2.5.29.27": tlv(0x02, b"\x01"),
    "2.5.29.28": seq(ctx(0, ctx(0, uri("http://crl.example/a.crl")))),
    "2.5.29.29": seq(dir_name("Chk CA")),
    "2.5.29.30": seq(ctx(0, seq(ctx(2, b"example", constructed=False)))),
    "2.5.29.31": POINTS,
    "2.5.29.32": seq(seq(oid("1.2.3.4.1"))),
    "2.5.29.33": seq(seq(oid("1.2.3.4.1"), oid("1.2.3.4.2"))),
    "2.5.29.35": seq(ctx(0, SKI.digest, constructed=False)),
    "2.5.29.36": seq(ctx(0, b"\x00", constructed=False)),
    "2.5.29.37": seq(oid("1.3.6.1.5.5.7.3.1")),
    "2.5.29.46": POINTS,
    "2.5.29.54": tlv(0x02, b"\x00"),
    "1.3.6.1.5.5.7.1.1": ACCESS,
}


def fixture(where, extensions):
    made = [raw(dotted, VALUES.get(dotted, tlv(0x05, b"")), critical) for dotted, critical in extensions]
    if where == "cert":
        return cert(made, aki=False)
    if where == "crl":
        return crl(made, aki=False, number=False)
    if where == "entry":
        return crl(entries=[(5, made)], aki=False, number=False)
    raise SystemExit(f"unknown place {where!r}")


if __name__ == "__main__":
    for row in sys.argv[2:]:
        label, request = row.split("=", 1)
        where, *fields = request.split(":")
        extensions = [(fields[i], fields[i + 1] == "1") for i in range(0, len(fields), 2)]
        with open(os.path.join(sys.argv[1], label + ".der"), "wb") as f:
            f.write(fixture(where, extensions))
