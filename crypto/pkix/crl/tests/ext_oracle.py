#!/usr/bin/python3
"""Expected extension lines of a certificate, written from the printer rules alone.

usage: ext_oracle.py CERT PREFIX

Reads the certificate (PEM or DER) with Python's cryptography, takes each extension's values
from cryptography's parsed objects (the raw value bytes only where a layout is a plain hex
dump) and writes, to stdout, the text the certificate's extension printer is to produce with
the given line prefix and a library context. Layouts are those of the extension printers, the
general-names printer and the hex-dump writer as the rules describe them; nothing here reads
the implementation.
"""

import ipaddress
import sys

from cryptography import x509
from cryptography.x509.oid import ExtensionOID

S8 = " " * 8

# Display names of the extension kinds, by OID.
DISPLAY = {
    "2.5.29.14": "X509v3 Subject Key Identifier",
    "2.5.29.15": "X509v3 Key Usage",
    "2.5.29.16": "X509v3 Private Key Usage Period",
    "2.5.29.17": "X509v3 Subject Alternative Name",
    "2.5.29.18": "X509v3 Issuer Alternative Name",
    "2.5.29.19": "X509v3 Basic Constraints",
    "2.5.29.20": "X509v3 CRL Number",
    "2.5.29.21": "X509v3 CRL Reason Code",
    "2.5.29.23": "X509v3 CRL Instruction Code",
    "2.5.29.24": "X509v3 CRL Invalidity Date",
    "2.5.29.27": "X509v3 Delta CRL Indicator",
    "2.5.29.28": "X509v3 CRL Issuing Distribution Point",
    "2.5.29.29": "X509v3 CRL Certificate Issuer",
    "2.5.29.30": "X509v3 Name Constraints",
    "2.5.29.31": "X509v3 CRL Distribution Points",
    "2.5.29.32": "X509v3 Certificate Policies",
    "2.5.29.35": "X509v3 Authority Key Identifier",
    "2.5.29.37": "X509v3 Extended Key Usage",
    "1.3.6.1.5.5.7.48.1.2": "OCSP nonce",
    "1.3.6.1.5.5.7.48.1.3": "OCSP CRL",
    "1.3.6.1.5.5.7.48.1.5": "OCSP No Check",
    "1.3.6.1.5.5.7.1.1": "X509v3 Authority Info Access",
    "2.16.840.1.113730.1.13": "Netscape Comment",
    "2.16.840.1.113730.1.1": "Netscape Certificate Extension",
    "1.3.6.1.5.5.7.48.1.4": "OCSP response",
    "2.5.29.33": "X509v3 Certificate Policy Mappings",
    "2.5.29.36": "X509v3 Certificate Policy Constraints",
    "2.5.29.54": "X509v3 Certificate Inhibit anyPolicy",
    "2.5.29.9": "X509v3 Subject Directory Attributes",
    "2.5.29.46": "X509v3 Freshest CRL",
}

KEY_USAGE = [
    ("digital_signature", "DIGITAL_SIGNATURE"), ("content_commitment", "NON_REPUDIATION"),
    ("key_encipherment", "KEY_ENCIPHERMENT"), ("data_encipherment", "DATA_ENCIPHERMENT"),
    ("key_agreement", "KEY_AGREEMENT"), ("key_cert_sign", "KEY_CERT_SIGN"), ("crl_sign", "CRL_SIGN"),
    ("encipher_only", "ENCIPHER_ONLY"), ("decipher_only", "DECIPHER_ONLY"),
]
PURPOSES = [("1.3.6.1.5.5.7.3.%d" % n, name) for n, name in enumerate(
    ["SERVER AUTH", "CLIENT AUTH", "CODE SIGNING", "EMAIL PROTECTION", "IPSEC ENDSYSTEM", "IPSEC TUNNEL",
     "IPSEC USER", "TIME STAMPING", "OCSP SIGNING"], start=1)]
REASONS = {
    x509.ReasonFlags.unspecified: 0, x509.ReasonFlags.key_compromise: 1, x509.ReasonFlags.ca_compromise: 2,
    x509.ReasonFlags.affiliation_changed: 3, x509.ReasonFlags.superseded: 4,
    x509.ReasonFlags.cessation_of_operation: 5, x509.ReasonFlags.certificate_hold: 6,
    x509.ReasonFlags.privilege_withdrawn: 7, x509.ReasonFlags.aa_compromise: 8,
}
REASON_NAMES = ["(unused)", "Key Compromise", "CA Compromise", "Affiliation Changed", "Superseded",
                "Cessation of Operation", "Certificate Hold", "Privilege Withdrawn", "AA Compromise"]
# Short names of the OID table for the attributes the test certificates use.
SHORT = {"2.5.4.3": "CN", "2.5.4.6": "C", "2.5.4.7": "L", "2.5.4.8": "ST", "2.5.4.10": "O", "2.5.4.11": "OU"}


def hex_dump(data, indent, per_line):
    """The hex writer with ':' after every byte; a count of 1000 or more stays on one line."""
    if not data:
        return ""
    if per_line >= 1000:
        return "".join("%02x:" % b for b in data)
    out = ""
    for i in range(0, len(data), per_line):
        out += " " * indent + "".join("%02x:" % b for b in data[i:i + per_line]) + "\n"
    return out


def oid_bytes(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytearray()
    for value in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        chunk = [value & 0x7F]
        value >>= 7
        while value:
            chunk.append(0x80 | (value & 0x7F))
            value >>= 7
        out += bytes(reversed(chunk))
    return bytes(out)


def tlv(tag, content):
    n = len(content)
    if n < 128:
        length = bytes([n])
    elif n < 256:
        length = bytes([0x81, n])
    else:
        length = bytes([0x82, n >> 8, n & 255])
    return bytes([tag]) + length + content


def integer_content(value):
    length = (value.bit_length() + 8) // 8
    return value.to_bytes(length, "big", signed=True)


def name_in_encoding_order(name):
    parts = []
    for rdn in name.rdns:
        parts.append("+".join("%s=%s" % (SHORT[a.oid.dotted_string], a.value) for a in rdn))
    return ", ".join(parts)


def general_names(names, indent):
    out = ""
    for gn in names:
        out += " " * indent
        if isinstance(gn, x509.RFC822Name):
            out += "EMAIL: " + gn.value
        elif isinstance(gn, x509.DNSName):
            out += "DNS: " + gn.value
        elif isinstance(gn, x509.UniformResourceIdentifier):
            out += "URI: " + gn.value
        elif isinstance(gn, x509.DirectoryName):
            out += "Directory: " + name_in_encoding_order(gn.value)
        elif isinstance(gn, x509.IPAddress):
            packed = gn.value.packed
            if len(packed) == 4:
                out += "IP Address: " + ".".join(str(b) for b in packed)
            else:
                out += "IP Address: " + ":".join("%02x%02x" % (packed[i], packed[i + 1]) for i in range(0, 16, 2))
        elif isinstance(gn, x509.RegisteredID):
            out += "OID: " + hex_dump(oid_bytes(gn.value.dotted_string), 0, 1000)
        elif isinstance(gn, x509.OtherName):
            content = tlv(0x06, oid_bytes(gn.type_id.dotted_string)) + tlv(0xA0, gn.value)
            out += "Other Name:\n" + hex_dump(content, indent + 4, 16)
        else:
            raise SystemExit("no rule for " + repr(gn))
        out += "\n"
    return out


def raw_extensions(cert):
    """(OID, critical, value bytes) in encoding order, straight from the to-be-signed DER."""
    def read(data, at):
        tag = data[at]
        length = data[at + 1]
        at += 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[at:at + count], "big")
            at += count
        return tag, data[at:at + length], at + length

    _, tbs, _ = read(cert.tbs_certificate_bytes, 0)
    at = 0
    while at < len(tbs):
        tag, content, at = read(tbs, at)
        if tag == 0xA3:
            _, extensions, _ = read(content, 0)
            out = []
            pos = 0
            while pos < len(extensions):
                _, extension, pos = read(extensions, pos)
                _, oid, inner = read(extension, 0)
                critical = False
                tag, value, inner_next = read(extension, inner)
                if tag == 0x01:
                    critical = value != b"\x00"
                    tag, value, _ = read(extension, inner_next)
                out.append((oid, critical, value))
            return out
    return []


def body(ext, value):
    oid = ext.oid.dotted_string
    v = ext.value
    if oid == "2.5.29.14":
        return hex_dump(v.digest, 8, 16)
    if oid == "2.5.29.15":
        names = []
        for attribute, label in KEY_USAGE:
            try:
                if getattr(v, attribute):
                    names.append(label)
            except ValueError:
                pass
        return S8 + ",".join(names) + "\n"
    if oid in ("2.5.29.17", "2.5.29.18"):
        return general_names(v, 8)
    if oid == "2.5.29.19":
        line = S8 + "CA: " + ("TRUE" if v.ca else "FALSE")
        if v.path_length is not None:
            line += ", Path Length: %d" % v.path_length
        return line + "\n"
    if oid == "2.5.29.31":
        out = ""
        for point in v:
            if point.full_name is not None:
                out += general_names(point.full_name, 8)
            if point.relative_name is not None:
                raise SystemExit("no rule here for a relative name")
            if point.reasons is not None:
                bits = sorted(REASONS[r] for r in point.reasons)
                out += S8 + "Reasons: " + "|".join(REASON_NAMES[b] for b in bits) + "\n"
            if point.crl_issuer is not None:
                out += S8 + "Issuer:" + general_names(point.crl_issuer, 12)
        return out
    if oid == "2.5.29.32":
        out = ""
        for policy in v:
            out += S8 + "Policy Id: " + policy.policy_identifier.dotted_string + "\n"
            for qualifier in policy.policy_qualifiers or []:
                if isinstance(qualifier, str):
                    out += " " * 12 + "CPS: " + qualifier + "\n"
                    continue
                out += " " * 12 + "User Notice:\n"
                if qualifier.notice_reference is not None:
                    out += " " * 16 + "Organization: " + qualifier.notice_reference.organization + "\n"
                    out += " " * 16 + "Number: " + ", ".join(
                        str(n) for n in qualifier.notice_reference.notice_numbers) + "\n"
                if qualifier.explicit_text is not None:
                    out += " " * 16 + qualifier.explicit_text + "\n"
        return out
    if oid == "2.5.29.35":
        out = ""
        if v.key_identifier is not None:
            out += S8 + "Key Id:\n" + hex_dump(v.key_identifier, 12, 16)
        if v.authority_cert_issuer is not None:
            out += S8 + "Auth Issuer:\n" + general_names(v.authority_cert_issuer, 12)
        if v.authority_cert_serial_number is not None:
            out += S8 + "Auth Serial:  " + hex_dump(integer_content(v.authority_cert_serial_number), 0, 10000) + "\n"
        return out
    if oid == "2.5.29.37":
        held = {p.dotted_string for p in v}
        return S8 + ",".join(name for purpose, name in PURPOSES if purpose in held) + "\n"
    if oid == "1.3.6.1.5.5.7.48.1.5":
        return ""
    if oid == "1.3.6.1.5.5.7.1.1":
        out = ""
        for method, label in (("1.3.6.1.5.5.7.48.1", "OCSP"), ("1.3.6.1.5.5.7.48.2", "CA_ISSUER")):
            first = next((d for d in v if d.access_method.dotted_string == method), None)
            if first is None:
                continue
            location = first.access_location
            if isinstance(location, x509.DirectoryName):
                out += " " * 12 + "DirName:\n" + " " * 16 + location.value.rfc4514_string() + "\n"
            elif isinstance(location, x509.RFC822Name):
                out += S8 + label + " - RFC822 Name=" + location.value + "\n"
            else:
                out += S8 + label + " - URI=" + location.value + "\n"
        return out
    return hex_dump(value, 8, 16)


def main():
    path, prefix = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    cert = x509.load_pem_x509_certificate(data) if b"-----BEGIN" in data else x509.load_der_x509_certificate(data)
    parsed = list(cert.extensions)
    raw = raw_extensions(cert)
    assert len(parsed) == len(raw)
    out = ""
    for ext, (oid, critical, value) in zip(parsed, raw):
        assert oid == oid_bytes(ext.oid.dotted_string) and critical == ext.critical
        name = DISPLAY.get(ext.oid.dotted_string)
        head = prefix + (name + ":" if name else "OID: " + hex_dump(oid, 0, 1000))
        out += head + (" critical" if ext.critical else "") + "\n"
        if name is None:
            out += hex_dump(value, 8, 16)
        else:
            out += body(ext, value)
    sys.stdout.write(out)


if __name__ == "__main__":
    main()
