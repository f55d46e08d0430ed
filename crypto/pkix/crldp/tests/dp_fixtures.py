# The distribution-point fixtures: certificates whose CRL distribution points the cryptography
# builders wrote, and a revocation list carrying a given distribution-points value for openssl
# to print.
#   dp_fixtures.py certs FOLDER        writes two_points.der and relative.der
#   dp_fixtures.py crl VALUE_HEX FILE  writes a list whose 2.5.29.31 extension holds the value
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

KEY = ec.generate_private_key(ec.SECP256R1())
DER = serialization.Encoding.DER
START = datetime.datetime(2026, 1, 1)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def cert(points):
    b = (x509.CertificateBuilder().subject_name(name("Dp leaf")).issuer_name(name("Dp CA"))
         .public_key(KEY.public_key()).serial_number(7).not_valid_before(START)
         .not_valid_after(START + datetime.timedelta(days=365))
         .add_extension(x509.CRLDistributionPoints(points), critical=False))
    return b.sign(KEY, hashes.SHA256()).public_bytes(DER)


ISSUER = [x509.DirectoryName(name("Issuer"))]
R = x509.ReasonFlags

if sys.argv[1] == "certs":
    made = {
        "two_points": cert([
            x509.DistributionPoint([x509.UniformResourceIdentifier("http://crl.example/a.crl")], None,
                                   frozenset([R.key_compromise, R.ca_compromise]), ISSUER),
            x509.DistributionPoint([x509.UniformResourceIdentifier("http://crl.example/b.crl")], None, None, None)]),
        "relative": cert([
            x509.DistributionPoint(None, x509.RelativeDistinguishedName([
                x509.NameAttribute(NameOID.COMMON_NAME, "crl")]), frozenset([R.aa_compromise]), ISSUER)]),
    }
    for label, der in made.items():
        with open(f"{sys.argv[2]}/{label}.der", "wb") as f:
            f.write(der)
else:
    value = bytes.fromhex(sys.argv[2])
    crl = (x509.CertificateRevocationListBuilder().issuer_name(name("Dp CA")).last_update(START)
           .next_update(START + datetime.timedelta(days=30))
           .add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier("2.5.29.31"), value), critical=False)
           .sign(KEY, hashes.SHA256()))
    with open(sys.argv[3], "wb") as f:
        f.write(crl.public_bytes(DER))
