# The test oracle for revocation lists, written from the X.509 CRL structure and Python's
# cryptography package alone.
#   describe FILE...      one line per file: name ok der tbs signature issuer count serials next-update sig-oid
#   build KEY CERT OUT    a v2 list signed by the key, with every entry and list extension the tests read
#   find CRL SERIALHEX    "revoked" or "absent" for that serial (content bytes of the INTEGER)
#   cert CRL SERIAL OUT   a certificate whose issuer is the list's issuer, with that serial
#   verify CRL CERT       "good" or "bad": the list's signature under the certificate's key
#   golden KEY CERT OUT SIGNAME   a list for the printer and its text as the printer's layout gives it
#   ecdsa-max CURVE       the length of the longest DER ECDSA signature for the curve's order
import base64, datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature


def der_of(path):
    data = open(path, "rb").read()
    if b"-----BEGIN" in data:
        lines = data.decode("ascii").splitlines()
        body = [l for l in lines if l and not l.startswith("-----")]
        return base64.b64decode("".join(body))
    return data


def int_content(n):
    k = 1
    while not (-(1 << (8 * k - 1)) <= n < (1 << (8 * k - 1))):
        k += 1
    return n.to_bytes(k, "big", signed=True)


def describe(path):
    der = der_of(path)
    name = path.rsplit("/", 1)[-1]
    try:
        crl = x509.load_der_x509_crl(der)
        serials = ",".join(int_content(r.serial_number).hex() for r in crl)
        fields = ["1", der.hex(), crl.tbs_certlist_bytes.hex(), crl.signature.hex(), crl.issuer.public_bytes().hex(),
                  str(len(crl)), serials or "-", "0" if getattr(crl, "next_update_utc", None) is None and crl.next_update is None else "1",
                  crl.signature_algorithm_oid.dotted_string]
    except Exception:
        fields = ["0", der.hex()]
    print(" ".join([name] + fields))


def build(key_path, cert_path, out):
    key = serialization.load_pem_private_key(open(key_path, "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(cert_path, "rb").read())
    now = datetime.datetime(2026, 12, 14, 12, 0, 0)
    issuer = x509.GeneralNames([x509.DirectoryName(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Other CA")]))])
    entries = [
        x509.RevokedCertificateBuilder().serial_number(0x1234).revocation_date(now)
        .add_extension(x509.CRLReason(x509.ReasonFlags.key_compromise), False).build(),
        x509.RevokedCertificateBuilder().serial_number(0x80AA55).revocation_date(now)
        .add_extension(x509.InvalidityDate(now - datetime.timedelta(days=3)), False).build(),
        x509.RevokedCertificateBuilder().serial_number(7).revocation_date(now)
        .add_extension(x509.CertificateIssuer(issuer), True).build(),
    ]
    b = (x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(now)
         .next_update(now + datetime.timedelta(days=7))
         .add_extension(x509.CRLNumber(42), False)
         .add_extension(x509.DeltaCRLIndicator(41), True)
         .add_extension(x509.IssuingDistributionPoint(
             full_name=[x509.UniformResourceIdentifier("http://crl.example/ca.crl")], relative_name=None,
             only_contains_user_certs=True, only_contains_ca_certs=False, only_some_reasons=None,
             indirect_crl=False, only_contains_attribute_certs=False), True)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(key.public_key()), False))
    for e in entries:
        b = b.add_revoked_certificate(e)
    crl = b.sign(key, hashes.SHA256())
    open(out, "wb").write(crl.public_bytes(serialization.Encoding.DER))


def find(path, serial_hex):
    crl = x509.load_der_x509_crl(der_of(path))
    serial = int.from_bytes(bytes.fromhex(serial_hex), "big", signed=True)
    print("revoked" if crl.get_revoked_certificate_by_serial_number(serial) is not None else "absent")


def cert(path, serial, out):
    crl = x509.load_der_x509_crl(der_of(path))
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime(2026, 1, 1)
    c = (x509.CertificateBuilder().issuer_name(crl.issuer)
         .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "revoked?")]))
         .serial_number(int(serial, 16)).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1))
         .public_key(key.public_key()).sign(key, hashes.SHA256()))
    open(out, "wb").write(c.public_bytes(serialization.Encoding.DER))


def verify(crl_path, cert_path):
    crl = x509.load_der_x509_crl(der_of(crl_path))
    ca = x509.load_pem_x509_certificate(open(cert_path, "rb").read())
    print("good" if crl.is_signature_valid(ca.public_key()) else "bad")


def ecdsa_max(curve):
    orders = {
        "P-256": 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551,
        "P-384": int("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973", 16),
        "P-521": int("01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
                     "fa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409", 16),
    }
    n = orders[curve]
    # The longest integers are those with the top bit of their first octet set.
    top = n - 1
    print(n.bit_length(), len(encode_dss_signature(top, top)))


def hex_lines(data, indent, per_line=16):
    """The colon hex dump: indent spaces, 'xx:' per byte, a line break after every per_line bytes."""
    out = ""
    for i, b in enumerate(data):
        if indent and i % per_line == 0:
            out += " " * indent
        out += "%02x:" % b
        if i != 0 and (i + 1) % per_line == 0:
            out += "\n"
    if not (out.endswith("\n") or out == ""):
        out += "\n"
    return out


def display(t):
    return t.strftime("%Y:%m:%d:%H:%M:%S")


def golden(key_path, cert_path, out, signame):
    key = serialization.load_pem_private_key(open(key_path, "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(cert_path, "rb").read())
    now = datetime.datetime(2026, 12, 14, 12, 0, 0)
    invalid = datetime.datetime(2026, 12, 11, 8, 30, 0)
    b = (x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(now)
         .next_update(now + datetime.timedelta(days=7))
         .add_extension(x509.CRLNumber(42), False)
         .add_extension(x509.DeltaCRLIndicator(41), True)
         .add_extension(x509.AuthorityKeyIdentifier(b"\x01\x02", [x509.DirectoryName(ca.subject)], 5), False)
         .add_extension(x509.IssuerAlternativeName([x509.UniformResourceIdentifier("http://ca.example/")]), False)
         .add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(0x1234).revocation_date(now)
                                  .add_extension(x509.CRLReason(x509.ReasonFlags.key_compromise), False).build())
         .add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(0x80AA55).revocation_date(now)
                                  .add_extension(x509.InvalidityDate(invalid), False).build())
         .add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(5).revocation_date(now)
                                  .add_extension(x509.CertificateIssuer([x509.DNSName("old.example")]), False)
                                  .build()))
    crl = b.sign(key, hashes.SHA256())
    open(out, "wb").write(crl.public_bytes(serialization.Encoding.DER))
    pad = " " * 12
    text = "Certificate Revocation List (CRL):\n"
    text += "        Version: 2 (0x1)\n"
    text += "        Signature algorithm: %s\n" % signame
    text += "        Issuer: %s\n" % crl.issuer.rfc4514_string()
    text += "        Last Update: %s\n" % display(now)
    text += "        Next Update: %s\n" % display(now + datetime.timedelta(days=7))
    short = {"2.5.4.3": "CN", "2.5.4.10": "O", "2.5.4.6": "C"}
    in_order = ", ".join("+".join("%s=%s" % (short[a.oid.dotted_string], a.value) for a in rdn) for rdn in ca.subject.rdns)
    for e in crl.extensions:
        name = {"2.5.29.20": "X509v3 CRL Number", "2.5.29.27": "X509v3 Delta CRL Indicator",
                "2.5.29.35": "X509v3 Authority Key Identifier",
                "2.5.29.18": "X509v3 Issuer Alternative Name"}[e.oid.dotted_string]
        text += pad + name + ":" + (" critical" if e.critical else "") + "\n"
        if e.oid.dotted_string == "2.5.29.35":
            # Layouts of their own: key id and issuer at indent 12, the serial inline.
            text += " " * 8 + "Key Id:\n" + hex_lines(b"\x01\x02", 12)
            text += " " * 8 + "Auth Issuer:\n" + " " * 12 + "Directory: " + in_order + "\n"
            text += " " * 8 + "Auth Serial:  05:\n"
        elif e.oid.dotted_string == "2.5.29.18":
            text += " " * 8 + "URI: http://ca.example/\n"
        else:
            text += hex_lines(e.value.public_bytes(), 8)
    text += "Revoked Certificates:\n"
    reasons = {x509.ReasonFlags.key_compromise: "Key Compromise"}
    for r in crl:
        text += "    Serial Number:" + hex_lines(int_content(r.serial_number), 1)
        text += "        Revocation Date: %s\n" % display(r.revocation_date)
        for e in r.extensions:
            if e.oid.dotted_string == "2.5.29.21":
                text += pad + "X509v3 CRL Reason Code:\n" + "        " + reasons[e.value.reason] + "\n"
            elif e.oid.dotted_string == "2.5.29.29":
                text += pad + "X509v3 CRL Certificate Issuer:\n" + " " * 8 + "DNS: old.example\n"
            elif e.oid.dotted_string == "2.5.29.24":
                text += pad + "X509v3 CRL Invalidity Date:\n" + "        " + e.value.invalidity_date.strftime("%Y%m%d%H%M%SZ") + "\n"
    text += "    Signature algorithm: %s\n" % signame
    text += hex_lines(crl.signature, 8)
    sys.stdout.write(text)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "describe":
        for p in sys.argv[2:]:
            describe(p)
    elif command == "build":
        build(*sys.argv[2:5])
    elif command == "find":
        find(*sys.argv[2:4])
    elif command == "cert":
        cert(*sys.argv[2:5])
    elif command == "verify":
        verify(*sys.argv[2:4])
    elif command == "golden":
        golden(*sys.argv[2:6])
    elif command == "ecdsa-max":
        ecdsa_max(sys.argv[2])
