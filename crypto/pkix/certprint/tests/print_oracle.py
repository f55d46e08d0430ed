#!/usr/bin/python3
"""Expected certificate and request listings and C-source forms, from the printer rules alone.

usage: print_oracle.py FORM FILE [TEXT]
  FORM: listing, request-listing, function, arrays, declaration, elements (certificates),
        request-function, request-arrays, request-declaration, request-elements
  FILE: a certificate or request in PEM; for declaration and elements also any object's DER
        in a file ending ".der" (an attribute certificate, which shares the certificate forms)
  TEXT: the caller's text (prefix, function name or array prefix); absent means null

The values come from Python's cryptography (serial, names, times, public key, signature,
algorithms, the DER); the literals, hex-dump layouts and name tables are those of the
printer rules. Extension lines are not written here (the extension oracle writes them).
"""

import sys

from cryptography import x509
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

# Signature algorithm OID: (algorithm number, display name); digest number and name.
SIGNATURES = {
    "1.2.840.113549.1.1.5": (65, "SHA1 with RSA Encryption", 64, "SHA1"),
    "1.2.840.113549.1.1.11": (130, "SHA256 with RSA Encryption", 162, "SHA256"),
    "1.2.840.113549.1.1.12": (131, "SHA384 with RSA Encryption", 163, "SHA384"),
    "1.2.840.113549.1.1.13": (132, "SHA512 with RSA Encryption", 164, "SHA512"),
    "1.2.840.113549.1.1.14": (133, "SHA224 with RSA Encryption", 165, "SHA224"),
}


def hex_dump(data, prefix, separator, indent, per_line):
    """The hex writer: bytes as two lower-case digits, "0x" before each with the prefix, the
    separator after each, the indent before each line of per_line bytes, every line ended."""
    if not data:
        return ""
    width = (3 if prefix else 2) + (1 if separator else 0)
    assert indent + per_line * width <= 80
    out = ""
    for i in range(0, len(data), per_line):
        out += " " * indent
        out += "".join(("0x" if prefix else "") + "%02x" % b + separator for b in data[i:i + per_line])
        out += "\n"
    return out


def integer_content(value):
    length = (value.bit_length() + 8) // 8
    return value.to_bytes(length, "big", signed=True)


def display_time(t):
    return t.strftime("%Y:%m:%d:%H:%M:%S")


def name_line(p, label, text):
    """A name line; text beyond the 512-byte work buffer is cut to what fitted and marked."""
    if len(text) > 511:
        return "%s%s: %s" % (p, label, text[:511]) + "  ...... (partial dump)\n"
    return "%s%s: %s\n" % (p, label, text)


def listing(cert, text):
    p = text if text is not None else "    "
    number, signature_name, _, digest_name = SIGNATURES[cert.signature_algorithm_oid.dotted_string]
    out = "Certificate\n"
    out += "%sType: %s\n" % (p, "X509")
    version = {x509.Version.v1: 0, x509.Version.v3: 2}[cert.version]
    out += "%sVersion: %d (0x%x)\n" % (p, version + 1, version)
    out += "%sSerial Number:\n" % p + hex_dump(integer_content(cert.serial_number), False, ":", 8, 16)
    out += "%sSignature Type: %s\n" % (p, signature_name)
    out += name_line(p, "Issuer", cert.issuer.rfc4514_string())
    out += "%sValidity:\n" % p
    out += "%s    Not Before:\n" % p + "%s        %s\n" % (p, display_time(cert.not_valid_before))
    out += "%s    Not After:\n" % p + "%s        %s\n" % (p, display_time(cert.not_valid_after))
    out += name_line(p, "Subject", cert.subject.rfc4514_string())
    spki = cert.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
    out += "%sSubject Public Key Info:\n" % p + hex_dump(spki, False, ":", 8, 16)
    out += "%sSignature Type: %s\n" % (p, signature_name)
    out += "%sSignature Digest Type: %s\n" % (p, digest_name)
    out += "%sSignature:\n" % p + hex_dump(cert.signature, False, ":", 8, 16)
    return out


def request_listing(req):
    number, signature_name, digest_number, digest_name = SIGNATURES[req.signature_algorithm_oid.dotted_string]
    out = "Certificate Request\n"
    out += "    Type: X509_REQ\n"
    out += "    Version: 1 (0x0)\n"
    out += "    Subject: %s\n" % req.subject.rfc4514_string()
    spki = req.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
    out += "    Public Key Info:\n" + hex_dump(spki, False, ":", 8, 16)
    out += "    Signature Type: %d (%s)\n" % (number, signature_name)
    out += "    Signature Digest Type: %d (%s)\n" % (digest_number, digest_name)
    out += "    Signature:\n" + hex_dump(req.signature, False, ":", 8, 16)
    return out


def function(obj, der, text, request):
    out = "/* subject: %s */\n" % obj.subject.rfc4514_string()
    if request:
        name = text if text is not None else "get_cert_req"
        out += "int %s(Z_CERT_CTX *ctx, Z_CERT_REQ **req)\n\t{\n" % name
        out += "\tstatic unsigned char req_data[%d]={\n" % len(der)
    else:
        out += "/* issuer: %s */\n" % obj.issuer.rfc4514_string()
        name = text if text is not None else "get_certificate"
        out += "int %s(Z_CERT_CTX *ctx, Z_CERT **cert)\n\t{\n" % name
        out += "\tstatic unsigned char cert_data[%d]={\n" % len(der)
    out += hex_dump(der, True, ",", 16, 12)
    out += "\t\t};\n"
    out += "\tconst unsigned char *p;\n"
    out += "\tunsigned int consumed_len;\n\n"
    if request:
        out += "\tp= (const unsigned char *)req_data;\n"
        out += "\treturn(Z_CERT_REQ_from_binary(ctx,\n\t\tZ_CERT_REQ_FLAG_DEFAULT,sizeof(req_data),p,&consumed_len,req));\n"
    else:
        out += "\tp= (const unsigned char *)cert_data;\n"
        out += "\treturn(Z_CERT_from_binary(ctx,Z_FLAG_SHARE_DATA,\n\t\tsizeof(cert_data),p,&consumed_len,cert));\n"
    out += "\t};\n"
    return out


def arrays(obj, der, text, request):
    n = text if text is not None else ("req" if request else "cert")
    out = "/* subject: %s */\n" % obj.subject.rfc4514_string()
    if not request:
        out += "/* issuer: %s */\n" % obj.issuer.rfc4514_string()
    subject = obj.subject.public_bytes()
    out += "\nunsigned char %s_subject_name[%d]={\n" % (n, len(subject)) + hex_dump(subject, True, ",", 0, 16) + "};\n\n"
    spki = obj.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
    out += "unsigned char %s_public_key[%d]={\n" % (n, len(spki)) + hex_dump(spki, True, ",", 0, 16) + "};\n\n"
    whole = "cert_req" if request else "certificate"
    out += "unsigned char %s_%s[%d]={\n" % (n, whole, len(der)) + hex_dump(der, True, ",", 0, 16) + "};\n"
    return out


def elements(der, declared, request):
    out = ""
    if declared:
        out += "static unsigned char %s[%d]={\n" % ("req_data" if request else "cert_data", len(der))
    out += hex_dump(der, True, ",", 8, 10)
    if declared:
        out += "\t};\n"
    return out


def main():
    form, path = sys.argv[1], sys.argv[2]
    text = sys.argv[3] if len(sys.argv) > 3 else None
    data = open(path, "rb").read()
    request = form.startswith("request")
    if path.endswith(".der"):
        sys.stdout.write(elements(data, form.endswith("declaration"), request))
        return
    obj = x509.load_pem_x509_csr(data) if request else x509.load_pem_x509_certificate(data)
    der = obj.public_bytes(Encoding.DER)
    form = form.replace("request-", "")
    if form == "listing":
        out = request_listing(obj) if request else listing(obj, text)
    elif form == "function":
        out = function(obj, der, text, request)
    elif form == "arrays":
        out = arrays(obj, der, text, request)
    elif form in ("declaration", "elements"):
        out = elements(der, form == "declaration", request)
    else:
        raise SystemExit("unknown form " + form)
    sys.stdout.write(out)


if __name__ == "__main__":
    main()
