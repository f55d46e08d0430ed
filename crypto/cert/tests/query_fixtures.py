# Certificates for the certificate queries, made by the cryptography builders.
#   query_fixtures.py FOLDER   writes all_kinds.der, sign_only.der, agreement.der, bare.der,
#                              bad_policies.der
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID, AuthorityInformationAccessOID

KEY = ec.generate_private_key(ec.SECP256R1())
NAME = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Query CA")])
NAMES = ["digital_signature", "content_commitment", "key_encipherment", "data_encipherment", "key_agreement",
         "key_cert_sign", "crl_sign", "encipher_only", "decipher_only"]


def key_usage(*bits):
    return x509.KeyUsage(**{n: n in bits for n in NAMES})


def cert(extensions):
    b = (x509.CertificateBuilder().subject_name(NAME).issuer_name(NAME).public_key(KEY.public_key())
         .serial_number(99).not_valid_before(datetime.datetime(2026, 3, 4, 5, 6, 7))
         .not_valid_after(datetime.datetime(2031, 2, 3, 4, 5, 6)))
    for e, critical in extensions:
        b = b.add_extension(e, critical=critical)
    return b.sign(KEY, hashes.SHA256()).public_bytes(serialization.Encoding.DER)


POLICIES = x509.CertificatePolicies([
    x509.PolicyInformation(x509.ObjectIdentifier("1.2.3.4.1"), ["http://cps.example/a"]),
    x509.PolicyInformation(x509.ObjectIdentifier("1.2.3.4.2"), None),
    x509.PolicyInformation(x509.ObjectIdentifier("1.2.3.4.3"), [x509.UserNotice(None, "notice only")]),
])
made = {
    "all_kinds": cert([
        (x509.SubjectKeyIdentifier.from_public_key(KEY.public_key()), False),
        (key_usage("key_cert_sign", "crl_sign"), True),
        (x509.SubjectAlternativeName([x509.DNSName("query.example")]), False),
        (x509.IssuerAlternativeName([x509.DNSName("issuer.example")]), True),
        (x509.BasicConstraints(ca=True, path_length=None), True),
        (x509.AuthorityKeyIdentifier.from_issuer_public_key(KEY.public_key()), False),
        (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), True),
        (x509.AuthorityInformationAccess([x509.AccessDescription(
            AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier("http://ca.example"))]), False),
        (x509.NameConstraints([x509.DNSName("example")], None), True),
        (POLICIES, False),
    ]),
    "sign_only": cert([(key_usage("key_cert_sign"), True)]),
    "agreement": cert([(key_usage("key_agreement", "decipher_only"), False)]),
    "bare": cert([]),
    "bad_policies": cert([(x509.UnrecognizedExtension(x509.ObjectIdentifier("2.5.29.32"),
                                                      bytes.fromhex("300530030201 00".replace(" ", ""))), False)]),
}
for label, der in made.items():
    with open(f"{sys.argv[1]}/{label}.der", "wb") as f:
        f.write(der)
