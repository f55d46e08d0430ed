# Writes one small certificate or revocation list per conformance rule, each breaking that rule
# and nothing else, for the field, extension and revocation-list checks.
#   chk_fixtures.py FOLDER   writes NAME.der for every case below
# Certificates and lists come from the cryptography builders; malformed extension values go in as
# unrecognised extensions with hand-written DER; encodings the builders never write (a
# GeneralizedTime before 2050, a UTCTime that lands in 2050, a 21-octet serial number) come from
# openssl asn1parse -genconf; a list without version or nextUpdate is its builder's list with that
# element taken out and signed again.
import datetime
import os
import subprocess
import sys
import tempfile

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

from make_certs import oid, seq, tlv

DER = serialization.Encoding.DER
KEY = ec.generate_private_key(ec.SECP256R1())
PUB = KEY.public_key()
SKI = x509.SubjectKeyIdentifier.from_public_key(PUB)
AKI = x509.AuthorityKeyIdentifier(SKI.digest, None, None)


def when(year, month=1, day=1, hour=0, minute=0, second=0):
    return datetime.datetime(year, month, day, hour, minute, second)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)] if cn else [])


def raw(dotted, value, critical=False):
    return (x509.UnrecognizedExtension(x509.ObjectIdentifier(dotted), value), critical)


def key_usage(*bits):
    names = ["digital_signature", "content_commitment", "key_encipherment", "data_encipherment",
             "key_agreement", "key_cert_sign", "crl_sign", "encipher_only", "decipher_only"]
    return x509.KeyUsage(**{n: n in bits for n in names})


def cert(extensions=(), subject="Chk leaf", issuer="Chk CA", serial=0x1234, not_after=when(2027), aki=True):
    b = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer)).public_key(PUB)
         .serial_number(serial).not_valid_before(when(2026)).not_valid_after(not_after))
    if aki:
        b = b.add_extension(AKI, critical=False)
    for e, critical in extensions:
        b = b.add_extension(e, critical=critical)
    return b.sign(KEY, hashes.SHA256()).public_bytes(DER)


CA_FLAGS = [(x509.BasicConstraints(ca=True, path_length=None), True),
            (key_usage("key_cert_sign", "crl_sign"), True), (SKI, False)]


def ca(extensions=(), **kw):
    return cert(CA_FLAGS + list(extensions), subject="Chk sub CA", **kw)


# ---- DER pieces ------------------------------------------------------------------------------

def ctx(n, content, constructed=True):
    return tlv((0xA0 if constructed else 0x80) | n, content)


def ia5(text, tag=0x16):
    return tlv(tag, text.encode())


def uri(text):
    return ctx(6, text.encode(), constructed=False)


def dir_name(cn):
    return ctx(4, seq(tlv(0x31, seq(oid("2.5.4.3"), tlv(0x0C, cn.encode())))))


def elements(der):
    """The top-level elements of a DER string, each as its own bytes."""
    out, i = [], 0
    while i < len(der):
        start, i = i, i + 1
        n = der[i]
        i += 1
        if n & 0x80:
            count = n & 0x7F
            n = int.from_bytes(der[i:i + count], "big")
            i += count
        out.append(der[start:i + n])
        i += n
    return out


def inner(element):
    n = element[1]
    header = 2 + (n & 0x7F if n & 0x80 else 0)
    return element[header:]


def resign(der, edit):
    """The signed object with its to-be-signed part's elements edited and signed again."""
    tbs, alg, _ = elements(inner(der))
    parts = edit(elements(inner(tbs)))
    tbs = seq(*parts)
    signature = KEY.sign(tbs, ec.ECDSA(hashes.SHA256()))
    return seq(tbs, alg, tlv(0x03, b"\x00" + signature))


ECDSA_SHA384 = seq(oid("1.2.840.10045.4.3.3"))


def genconf_cert(serial_hex="0x1234", not_before="UTCTIME:260101000000Z", not_after="UTCTIME:270101000000Z"):
    """A version-3 certificate without extensions written by openssl asn1parse -genconf."""
    point = PUB.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex()
    config = f"""asn1=SEQUENCE:cert
[cert]
tbs=SEQUENCE:tbs
alg=SEQUENCE:alg
sig=FORMAT:HEX,BITSTRING:{"00" * 8}
[tbs]
version=EXPLICIT:0,INTEGER:2
serial=INTEGER:{serial_hex}
alg=SEQUENCE:alg
issuer=SEQUENCE:issuer
validity=SEQUENCE:validity
subject=SEQUENCE:subject
key=SEQUENCE:key
[alg]
oid=OID:ecdsa-with-SHA256
[issuer]
rdn=SET:issuer_rdn
[issuer_rdn]
cn=SEQUENCE:issuer_cn
[issuer_cn]
type=OID:commonName
value=UTF8:Chk CA
[subject]
rdn=SET:subject_rdn
[subject_rdn]
cn=SEQUENCE:subject_cn
[subject_cn]
type=OID:commonName
value=UTF8:Chk leaf
[validity]
start={not_before}
end={not_after}
[key]
alg=SEQUENCE:key_alg
point=FORMAT:HEX,BITSTRING:{point}
[key_alg]
type=OID:id-ecPublicKey
curve=OID:prime256v1
"""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "cert.cnf")
        with open(path, "w") as f:
            f.write(config)
        der_path = os.path.join(work, "cert.der")
        subprocess.run(["openssl", "asn1parse", "-genconf", path, "-out", der_path, "-noout"], check=True)
        with open(der_path, "rb") as f:
            return f.read()


# ---- certificates ----------------------------------------------------------------------------

AKI_OID, SKI_OID, KU_OID, SAN_OID = "2.5.29.35", "2.5.29.14", "2.5.29.15", "2.5.29.17"
SDA_OID, BC_OID, NC_OID, CRLDP_OID = "2.5.29.9", "2.5.29.19", "2.5.29.30", "2.5.29.31"
CP_OID, PC_OID, IAP_OID, FRESHEST_OID = "2.5.29.32", "2.5.29.36", "2.5.29.54", "2.5.29.46"
AIA_OID = "1.3.6.1.5.5.7.1.1"
ANY_POLICY, CPS, NOTICE = oid("2.5.29.32.0"), oid("1.3.6.1.5.5.7.2.1"), oid("1.3.6.1.5.5.7.2.2")
POLICY_A, POLICY_B = oid("1.2.3.4.1"), oid("1.2.3.4.2")
OTHER_QUALIFIER = oid("1.3.6.1.5.5.7.2.3")
BASE = seq(ctx(0, uri("ldap://base.example")))  # a subtree with the base alone


def policies(*infos):
    return raw(CP_OID, seq(*infos))


def subtrees(*trees):
    return seq(ctx(0, b"".join(trees)))


def point(*fields):
    return seq(*fields)


FULL_NAME = ctx(0, ctx(0, uri("http://crl.example/a.crl")))
ONE_POINT = raw(CRLDP_OID, seq(point(FULL_NAME)))


def certificates():
    cpol = seq(CPS, ia5("http://cps.example"))
    return {
        "clean_leaf": cert(),
        "clean_ca": ca(),
        "sig_alg_mismatch": resign(cert(aki=False), lambda p: p[:2] + [ECDSA_SHA384] + p[3:]),
        "serial_20_octets": cert(serial=(1 << 159) - 1),
        "serial_21_octets": genconf_cert(serial_hex="0x01" + "02" * 20),
        "empty_issuer": cert(issuer=None),
        "not_before_generalized_2049": genconf_cert(not_before="GENTIME:20491231235959Z"),
        "not_after_generalized_2049": genconf_cert(not_after="GENTIME:20491231235959Z"),
        "not_after_utc_2049": cert(not_after=when(2049, 12, 31, 23, 59, 59)),
        "not_after_utc_lands_2050": genconf_cert(not_after="UTCTIME:491231230000-0100"),
        "not_after_generalized_2050": cert(not_after=when(2050)),
        "inhibit_any_policy_not_critical": cert([(x509.InhibitAnyPolicy(0), False)]),
        "inhibit_any_policy_critical": cert([(x509.InhibitAnyPolicy(0), True)]),
        "aki_critical": cert([raw(AKI_OID, seq(ctx(0, SKI.digest, False)), True)], aki=False),
        "aki_without_key_id": cert([(x509.AuthorityKeyIdentifier(None, [x509.DirectoryName(name("Chk root"))], 7),
                                     False)], aki=False),
        "aki_empty": cert([raw(AKI_OID, seq())], aki=False),
        "aki_not_context": cert([raw(AKI_OID, seq(tlv(0x04, SKI.digest)))], aki=False),
        "ca_without_ski": cert(CA_FLAGS[:2], subject="Chk sub CA"),
        "ski_critical": cert([(SKI, True)]),
        "key_usage_empty": cert([raw(KU_OID, tlv(0x03, b"\x00\x00"), True)]),
        "key_cert_sign_not_ca": cert([(key_usage("key_cert_sign"), True)]),
        "empty_subject_no_san": cert(subject=None),
        "empty_subject_san_not_critical": cert([(x509.SubjectAlternativeName([x509.DNSName("a.example")]), False)],
                                               subject=None),
        "empty_subject_san_critical": cert([(x509.SubjectAlternativeName([x509.DNSName("a.example")]), True)],
                                           subject=None),
        "empty_subject_san_no_names": cert([raw(SAN_OID, seq(), True)], subject=None),
        "san_no_names_with_subject": cert([raw(SAN_OID, seq())]),
        "sda_critical": cert([raw(SDA_OID, seq(seq(oid("2.5.4.3"), tlv(0x31, tlv(0x0C, b"x")))), True)]),
        "sda_not_critical": cert([raw(SDA_OID, seq(seq(oid("2.5.4.3"), tlv(0x31, tlv(0x0C, b"x")))))]),
        "path_length_without_key_usage": cert([(x509.BasicConstraints(ca=True, path_length=0), True), (SKI, False)],
                                              subject="Chk sub CA"),
        "path_length_without_ca": cert([raw(BC_OID, seq(tlv(0x02, b"\x00")), True),
                                        (key_usage("key_cert_sign"), True)]),
        "path_length_negative": cert([raw(BC_OID, seq(tlv(0x01, b"\xff"), tlv(0x02, b"\xff")), True),
                                      (key_usage("key_cert_sign"), True), (SKI, False)], subject="Chk sub CA"),
        "ca_signing_bc_not_critical": cert([(x509.BasicConstraints(ca=True, path_length=None), False),
                                            (key_usage("digital_signature", "key_cert_sign"), True), (SKI, False)],
                                           subject="Chk sub CA"),
        "name_constraints_in_leaf": cert([(x509.NameConstraints([x509.DNSName("example")], None), True)]),
        "name_constraints_not_critical": ca([(x509.NameConstraints([x509.DNSName("example")], None), False)]),
        "name_constraints_empty": ca([raw(NC_OID, seq(), True)]),
        "name_constraints_minimum_zero": ca([raw(NC_OID, subtrees(seq(uri_base(), ctx(0, b"\x00", False))), True)]),
        "name_constraints_minimum_one": ca([raw(NC_OID, subtrees(seq(uri_base(), ctx(0, b"\x01", False))), True)]),
        "name_constraints_minimum_long": ca([raw(NC_OID, subtrees(seq(uri_base(), ctx(0, b"\x00\x00", False))),
                                                 True)]),
        "name_constraints_minimum_long_nonzero": ca([raw(NC_OID, subtrees(seq(uri_base(), ctx(0, b"\x01\x00", False))),
                                                         True)]),
        "name_constraints_maximum": ca([raw(NC_OID, subtrees(seq(uri_base(), ctx(1, b"\x02", False))), True)]),
        "name_constraints_other_field": ca([raw(NC_OID, subtrees(seq(uri_base(), tlv(0x02, b"\x00"))), True)]),
        "name_constraints_no_subtree": ca([raw(NC_OID, seq(ctx(1, b"")), True)]),
        "name_constraints_empty_subtree": ca([raw(NC_OID, subtrees(seq()), True)]),
        "policy_constraints_not_critical": cert([(x509.PolicyConstraints(0, None), False)]),
        "policy_constraints_empty": cert([raw(PC_OID, seq(), True)]),
        "policy_constraints_critical": cert([(x509.PolicyConstraints(0, None), True)]),
        "crldp_empty": cert([raw(CRLDP_OID, seq())]),
        "crldp_reasons_only": cert([raw(CRLDP_OID, seq(point(ctx(1, b"\x06\x40", False))))]),
        "crldp_empty_point": cert([raw(CRLDP_OID, seq(point()))]),
        "crldp_empty_name": cert([raw(CRLDP_OID, seq(point(ctx(0, b""))))]),
        "crldp_issuer_without_names": cert([raw(CRLDP_OID, seq(point(FULL_NAME, ctx(2, b""))))]),
        "crldp_relative_two_issuers": cert([raw(CRLDP_OID, seq(point(
            ctx(0, ctx(1, seq(oid("2.5.4.3"), tlv(0x0C, b"crl")))), ctx(2, dir_name("a") + dir_name("b")))))]),
        "crldp_relative_one_issuer": cert([raw(CRLDP_OID, seq(point(
            ctx(0, ctx(1, seq(oid("2.5.4.3"), tlv(0x0C, b"crl")))), ctx(2, dir_name("a")))))]),
        "crldp_universal_field": cert([raw(CRLDP_OID, seq(point(tlv(0x04, b""))))]),
        "crldp_full_name": cert([ONE_POINT]),
        "aia_critical": cert([raw(AIA_OID, seq(seq(oid("1.3.6.1.5.5.7.48.2"), uri("http://ca.example"))), True)]),
        "freshest_critical": cert([raw(FRESHEST_OID, seq(point(FULL_NAME)), True)]),
        "freshest_issuer": cert([raw(FRESHEST_OID, seq(point(FULL_NAME, ctx(2, dir_name("a")))))]),
        "freshest_universal_field": cert([raw(FRESHEST_OID, seq(point(tlv(0x04, b""))))]),
        "freshest_empty": cert([raw(FRESHEST_OID, seq(seq()))]),
        "policies_repeated": cert([policies(seq(POLICY_A), seq(POLICY_B), seq(POLICY_A))]),
        "policies_empty": cert([policies()]),
        "policies_empty_information": cert([policies(seq(POLICY_A), seq())]),
        "any_policy_cps": cert([policies(seq(ANY_POLICY, seq(cpol)))]),
        "any_policy_other_qualifier": cert([policies(seq(ANY_POLICY, seq(seq(OTHER_QUALIFIER, ia5("x")))))]),
        "policy_other_qualifier": cert([policies(seq(POLICY_A, seq(seq(OTHER_QUALIFIER, ia5("x")))))]),
        "qualifier_without_value": cert([policies(seq(POLICY_A, seq(seq(CPS))))]),
        "notice_visible_string": cert([policies(seq(POLICY_A, seq(seq(NOTICE, seq(ia5("text", 0x1A))))))]),
        "notice_bmp_string": cert([policies(seq(POLICY_A, seq(seq(NOTICE, seq(tlv(0x1E, "t".encode("utf-16-be")))))))]),
        "notice_utf8_and_reference": cert([policies(seq(POLICY_A, seq(seq(NOTICE, seq(
            seq(tlv(0x0C, b"Org"), seq(tlv(0x02, b"\x01"))), tlv(0x0C, b"text"))))))]),
        # Several rules broken at once: findings in the runner's order.
        "many_rules": resign(cert([(x509.InhibitAnyPolicy(0), False), (SKI, True), raw(SDA_OID, seq(), True),
                                   raw(CRLDP_OID, seq()), raw(FRESHEST_OID, seq(), True)], issuer=None),
                             lambda p: p[:2] + [ECDSA_SHA384] + p[3:]),
        # A value the cursor cannot parse stops the run where it stands.
        "crldp_unparsable": cert([raw(CRLDP_OID, b"\x30\x05\x30"), raw(FRESHEST_OID, seq(), True)]),
        "crldp_unparsable_after_finding": cert([(SKI, True), raw(CRLDP_OID, b"\x30\x05\x30"),
                                                raw(FRESHEST_OID, seq(), True)]),
        # An extension the toolkit does not process, marked critical.
        "unknown_critical": cert([raw("1.2.3.4.5", tlv(0x05, b""), True)]),
    }


def uri_base():
    return uri("ldap://base.example")


# ---- revocation lists ------------------------------------------------------------------------

IDP_OID, DELTA_OID, CRL_NUMBER_OID, REASON_OID = "2.5.29.28", "2.5.29.27", "2.5.29.20", "2.5.29.21"


def crl(extensions=(), entries=(), issuer="Chk CA", aki=True, number=True):
    b = (x509.CertificateRevocationListBuilder().issuer_name(name(issuer)).last_update(when(2026))
         .next_update(when(2026, 2)))
    if aki:
        b = b.add_extension(AKI, critical=False)
    if number:
        b = b.add_extension(x509.CRLNumber(1), critical=False)
    for e, critical in extensions:
        b = b.add_extension(e, critical=critical)
    for serial, entry_extensions in entries:
        r = x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(when(2026))
        for e, critical in entry_extensions:
            r = r.add_extension(e, critical=critical)
        b = b.add_revoked_certificate(r.build())
    return b.sign(KEY, hashes.SHA256()).public_bytes(DER)


def generalized(text):
    return tlv(0x18, text.encode())


def crls():
    reason = (x509.CRLReason(x509.ReasonFlags.key_compromise), True)
    return {
        "crl_clean": crl(),
        "crl_v1": resign(crl(aki=False, number=False), lambda p: p[1:]),
        "crl_unknown_critical": crl([raw("1.2.3.4.5", tlv(0x05, b""), True)]),
        "crl_entry_reason_critical": crl(entries=[(5, [reason])]),
        "crl_entry_unknown_critical": crl(entries=[(5, [raw("1.2.3.4.6", tlv(0x05, b""), True)])]),
        "crl_sig_alg_mismatch": resign(crl(), lambda p: p[:1] + [ECDSA_SHA384] + p[2:]),
        "crl_empty_issuer": crl(issuer=None),
        "crl_this_update_generalized": resign(crl(), lambda p: p[:3] + [generalized("20300101000000Z")] + p[4:]),
        "crl_next_update_generalized": resign(crl(), lambda p: p[:4] + [generalized("20300101000000Z")] + p[5:]),
        "crl_without_next_update": resign(crl(), lambda p: p[:4] + p[5:]),
        "crl_aki_absent": crl(aki=False),
        "crl_aki_empty": crl([raw(AKI_OID, seq())], aki=False),
        "crl_aki_without_key_id": crl([raw(AKI_OID, seq(ctx(2, b"\x07", False)))], aki=False),
        "crl_aki_not_context": crl([raw(AKI_OID, seq(tlv(0x04, SKI.digest)))], aki=False),
        "crl_number_absent": crl(number=False),
        "crl_number_critical": crl([(x509.CRLNumber(1), True)], number=False),
        "crl_number_20_octets": crl([raw(CRL_NUMBER_OID, tlv(0x02, b"\x7f" + b"\x01" * 19))], number=False),
        "crl_number_21_octets": crl([raw(CRL_NUMBER_OID, tlv(0x02, b"\x01" * 21))], number=False),
        "crl_number_not_integer": crl([raw(CRL_NUMBER_OID, tlv(0x04, b"\x01"))], number=False),
        "crl_delta_not_critical": crl([(x509.DeltaCRLIndicator(1), False)]),
        "crl_idp_not_critical": crl([raw(IDP_OID, seq(ctx(0, ctx(0, uri("http://crl.example/a.crl")))))]),
        "crl_idp_empty": crl([raw(IDP_OID, seq(), True)]),
        "crl_idp_indirect": crl([raw(IDP_OID, seq(ctx(4, b"\xff", False)), True)]),
        "crl_idp_indirect_false": crl([raw(IDP_OID, seq(ctx(4, b"\x00", False)), True)]),
        "crl_idp_indirect_long": crl([raw(IDP_OID, seq(ctx(4, b"\x00\x00", False)), True)]),
        "crl_idp_universal": crl([raw(IDP_OID, seq(tlv(0x01, b"\xff")), True)]),
        "crl_idp_attribute_certs_only": crl([raw(IDP_OID, seq(ctx(5, b"\xff", False)), True)]),
        "crl_idp_indirect_built": crl([(x509.IssuingDistributionPoint(None, None, False, False, None, True, False),
                                        True)]),
        "crl_idp_full_name": crl([raw(IDP_OID, seq(ctx(0, ctx(0, uri("http://crl.example/a.crl")))), True)]),
        "crl_delta_with_freshest": crl([(x509.DeltaCRLIndicator(1), True),
                                        raw(FRESHEST_OID, seq(point(FULL_NAME)))]),
        "crl_freshest_critical": crl([raw(FRESHEST_OID, seq(point(FULL_NAME)), True)]),
        "crl_freshest_issuer": crl([raw(FRESHEST_OID, seq(point(FULL_NAME, ctx(2, dir_name("a")))))]),
        "crl_freshest_universal": crl([raw(FRESHEST_OID, seq(point(tlv(0x04, b""))))]),
        "crl_aia_critical": crl([raw(AIA_OID, seq(seq(oid("1.3.6.1.5.5.7.48.2"), uri("http://ca.example"))), True)]),
        "crl_aia_empty": crl([raw(AIA_OID, seq())]),
        "crl_aia_ocsp_only": crl([raw(AIA_OID, seq(seq(oid("1.3.6.1.5.5.7.48.1"), uri("http://ocsp.example"))))]),
        "crl_aia_ca_issuers": crl([raw(AIA_OID, seq(seq(oid("1.3.6.1.5.5.7.48.2"), uri("http://ca.example"))))]),
    }


if __name__ == "__main__":
    for label, der in {**certificates(), **crls()}.items():
        with open(os.path.join(sys.argv[1], label + ".der"), "wb") as f:
            f.write(der)
