"""Outside view of OCSP messages for the module's tests, through asn1crypto.

  fields-req FILE    the request's fields, one per line
  fields-resp FILE   the response's fields, one per line
  print-req FILE     the request listing, written from the listing's layout
  print-resp FILE    the response listing, written from the listing's layout

The listings follow the module's fixed layout: labels, indentation and the conditions of
each line; hex dumps are lower-case pairs each followed by ':', 16 to a line after the
indent; times are shown as YYYY:MM:DD:HH:MM:SS in UTC.
"""

import sys

from asn1crypto import core, ocsp, parser, x509


def present(value):
    return not isinstance(value, core.Void)


def untagged_der(value):
    return hx(value.untag().dump())


def version_of(value):
    return {"v1": 0}.get(value.native, value.native) if present(value) else 0


def hx(data):
    return bytes(data).hex()


def serial_octets(value):
    return value.to_bytes((value.bit_length() + 8) // 8, "big", signed=True).hex()


def element_contents(data):
    """The contents of each element of a run of DER elements."""
    out = []
    while data:
        _, _, _, header, contents, trailer = parser.parse(data)
        out.append(contents)
        data = data[len(header) + len(contents) + len(trailer):]
    return out


def nonce_of(extensions):
    for ext in extensions or []:
        if ext["extn_id"].dotted == "1.3.6.1.5.5.7.48.1.2":
            # The value's octets as they stand: read without the nonce's own schema, which
            # wants another OCTET STRING inside.
            return hx(element_contents(parser.parse(ext.dump())[4])[-1])
    return "-"


def cert_id_line(i, cert_id):
    return "entry %d %s %s %s %s" % (
        i,
        cert_id["hash_algorithm"]["algorithm"].dotted,
        hx(cert_id["issuer_name_hash"].native),
        hx(cert_id["issuer_key_hash"].native),
        serial_octets(cert_id["serial_number"].native),
    )


def der_or_dash(value):
    return hx(value.dump()) if value is not None and value.contents is not None else "-"


def fields_req(der):
    req = ocsp.OCSPRequest.load(der)
    tbs = req["tbs_request"]
    out = ["version %d" % version_of(tbs["version"])]
    name = tbs["requestor_name"]
    out.append("requestor %s" % (hx(name.chosen.dump()) if present(name) else "-"))
    out.append("count %d" % len(tbs["request_list"]))
    for i, r in enumerate(tbs["request_list"]):
        line = cert_id_line(i, r["req_cert"])
        single = r["single_request_extensions"]
        line += " " + (untagged_der(single) if present(single) else "-")
        out.append(line)
    exts = tbs["request_extensions"]
    out.append("extensions %s" % (untagged_der(exts) if present(exts) else "-"))
    out.append("nonce %s" % nonce_of(exts if present(exts) else None))
    sig = req["optional_signature"]
    if present(sig):
        out.append("sigalg %s" % sig["signature_algorithm"]["algorithm"].dotted)
        out.append("signature %s" % hx(sig["signature"].contents[1:]))
        certs = sig["certs"]
        out.append("certs %d" % (len(certs) if present(certs) else 0))
    else:
        out += ["sigalg -", "signature -", "certs 0"]
    return out


def gtime_text(value):
    return value.contents.decode("ascii")


def fields_resp(der):
    resp = ocsp.OCSPResponse.load(der)
    out = ["status %d" % resp["response_status"].contents[0]]
    rb = resp["response_bytes"]
    if not present(rb):
        out.append("type -")
        return out
    out.append("type %s" % rb["response_type"].dotted)
    if rb["response_type"].dotted != "1.3.6.1.5.5.7.48.1.1":
        return out
    basic = ocsp.BasicOCSPResponse.load(rb["response"].contents)
    data = basic["tbs_response_data"]
    out.append("version %d" % version_of(data["version"]))
    rid = data["responder_id"]
    if rid.name == "by_name":
        out.append("byname %s" % untagged_der(rid.chosen))
    else:
        out.append("bykey %s" % hx(rid.chosen.native))
    out.append("produced %s" % gtime_text(data["produced_at"]))
    out.append("count %d" % len(data["responses"]))
    for i, s in enumerate(data["responses"]):
        out.append(cert_id_line(i, s["cert_id"]))
        status = s["cert_status"]
        if status.name == "good":
            out.append("status good")
        elif status.name == "unknown":
            out.append("status unknown")
        else:
            reason = status.chosen["revocation_reason"]
            out.append(
                "status revoked %s %d"
                % (gtime_text(status.chosen["revocation_time"]), reason.contents[0] if present(reason) else 0)
            )
        out.append("this %s" % gtime_text(s["this_update"]))
        nu = s["next_update"]
        out.append("next %s" % (gtime_text(nu) if present(nu) else "-"))
        se = s["single_extensions"]
        out.append("single %s" % (untagged_der(se) if present(se) else "-"))
    exts = data["response_extensions"]
    out.append("extensions %s" % (untagged_der(exts) if present(exts) else "-"))
    out.append("nonce %s" % nonce_of(exts if present(exts) else None))
    out.append("sigalg %s" % basic["signature_algorithm"]["algorithm"].dotted)
    out.append("signature %s" % hx(basic["signature"].contents[1:]))
    certs = basic["certs"]
    out.append("certs %d" % (len(certs) if present(certs) else 0))
    return out


# ---- listings --------------------------------------------------------------------------------

DIGESTS = {"1.2.840.113549.2.5": "MD5", "1.3.14.3.2.26": "SHA1", "2.16.840.1.101.3.4.2.1": "SHA256",
           "2.16.840.1.101.3.4.2.2": "SHA384", "2.16.840.1.101.3.4.2.3": "SHA512", "2.16.840.1.101.3.4.2.4": "SHA224"}
SIGNATURES = {"1.2.840.113549.1.1.5": "SHA1 with RSA Encryption", "1.2.840.10040.4.3": "SHA1 with DSA Encryption",
              "1.2.840.113549.1.1.11": "SHA256 with RSA Encryption", "1.2.840.113549.1.1.12": "SHA384 with RSA Encryption",
              "1.2.840.113549.1.1.13": "SHA512 with RSA Encryption", "1.2.840.113549.1.1.14": "SHA224 with RSA Encryption",
              "1.2.840.10045.4.1": "SHA1 with ECDSA Encryption", "1.2.840.10045.4.3.2": "SHA-256 with ECDSA Encryption",
              "1.2.840.10045.4.3.3": "SHA-384 with ECDSA Encryption"}
RESPONSE_STATUS = ["successful", "malformedRequest", "internalError", "tryLater", "<unused>", "sigRequired",
                   "unauthorized"]
CERT_STATUS = ["good", "revoked", "unknown"]
REASONS = ["unspecified", "keyCompromise", "cACompromise", "affiliationChanged", "superseded",
           "cessationOfOperation", "certificateHold", "<unused>", "removeFromCRL", "privilegeWithdrawn",
           "aACompromise"]


def named(names, value):
    return names[value] if 0 <= value < len(names) else "<bad data>"


def dump(data, indent, per_line):
    data = bytes(data)
    lines = []
    for start in range(0, len(data), per_line):
        lines.append(" " * indent + "".join("%02x:" % b for b in data[start:start + per_line]) + "\n")
    return "".join(lines)


def display_time(text):
    t = text.rstrip("Z")
    return "%s:%s:%s:%s:%s:%s" % (t[0:4], t[4:6], t[6:8], t[8:10], t[10:12], t[12:14])


def cert_id_text(cert_id):
    return (
        "          Hash Algorithm: %s\n" % DIGESTS[cert_id["hash_algorithm"]["algorithm"].dotted]
        + "          Issuer Name Hash:\n" + dump(cert_id["issuer_name_hash"].native, 12, 16)
        + "          Issuer Key Hash:\n" + dump(cert_id["issuer_key_hash"].native, 12, 16)
        + "          Serial Number:\n" + dump(bytes.fromhex(serial_octets(cert_id["serial_number"].native)), 12, 16)
    )


def extension_lines(name, value):
    """An extension as the extension printer writes it under the listing's 12-space prefix:
    its name line, then the value's octets dumped 16 to a line after 8 spaces."""
    return " " * 12 + name + ":\n" + dump(value, 8, 16)


def print_resp(der, nonce=None):
    resp = ocsp.OCSPResponse.load(der)
    status = resp["response_status"].contents[0]
    text = "OCSP Response Data:\n"
    text += "    OCSP Response Status: %s (0x%x)\n" % (named(RESPONSE_STATUS, status), status)
    rb = resp["response_bytes"]
    if not present(rb):
        return text + "    Version: 1 (0x0)\n"
    if rb["response_type"].dotted != "1.3.6.1.5.5.7.48.1.1":
        return text + "    Response Type: <unsupported>\n"
    text += "    Response Type: Basic OCSP Response\n"
    basic = ocsp.BasicOCSPResponse.load(rb["response"].contents)
    data = basic["tbs_response_data"]
    version = version_of(data["version"])
    text += "    Version: %d (0x%x)\n" % (version + 1, version)
    rid = data["responder_id"]
    if rid.name == "by_name":
        text += "    Responder Id: %s\n" % name_text(rid.chosen.untag().dump())
    else:
        text += "    Responder Id: " + "".join("%02x:" % b for b in rid.chosen.native) + "\n"
    text += "    Produced At: %s\n" % display_time(gtime_text(data["produced_at"]))
    for i, s in enumerate(data["responses"]):
        if i == 0:
            text += "    Response List:\n"
        text += "        Certificate ID:\n" + cert_id_text(s["cert_id"])
        st = s["cert_status"]
        code = CERT_STATUS.index(st.name)
        text += "          Cert Status: %s (0x%x)\n" % (named(CERT_STATUS, code), code)
        if st.name == "revoked":
            text += "              Revocation Time: %s\n" % display_time(gtime_text(st.chosen["revocation_time"]))
            reason = st.chosen["revocation_reason"]
            value = reason.contents[0] if present(reason) else 0
            text += "              Revocation Reason: %s (0x%x)\n" % (named(REASONS, value), value)
        text += "          This Update: %s\n" % display_time(gtime_text(s["this_update"]))
        if present(s["next_update"]):
            text += "          Next Update: %s\n" % display_time(gtime_text(s["next_update"]))
    if nonce is not None:
        # The response's extensions are listed under the request's label.
        text += "    Request Extensions:\n" + extension_lines("OCSP nonce", nonce)
    text += "    Signature Algorithm: %s\n" % SIGNATURES[basic["signature_algorithm"]["algorithm"].dotted]
    text += dump(basic["signature"].contents[1:], 8, 16)
    return text


def name_text(der):
    """The name as one line, last entry first, with RFC 2253 escapes."""
    name = x509.Name.load(der)
    parts = []
    for rdn in reversed(list(name.chosen)):
        parts.append("+".join("%s=%s" % (_short(atv["type"].dotted), _escape(atv["value"].native)) for atv in rdn))
    return ",".join(parts)


SHORT = {"2.5.4.3": "CN", "2.5.4.6": "C", "2.5.4.7": "L", "2.5.4.8": "ST", "2.5.4.10": "O", "2.5.4.11": "OU"}


def _short(dotted):
    return SHORT.get(dotted, dotted)


def _escape(value):
    out = ""
    for i, ch in enumerate(value):
        if ch in ',+"\\<>;' or (i == 0 and ch in "# ") or (i == len(value) - 1 and ch == " "):
            out += "\\" + ch
        else:
            out += ch
    return out


def print_req(der):
    req = ocsp.OCSPRequest.load(der)
    tbs = req["tbs_request"]
    version = version_of(tbs["version"])
    text = "OCSP Request Data:\n    Version: %d (0x%x)\n" % (version + 1, version)
    for i, r in enumerate(tbs["request_list"]):
        if i == 0:
            text += "    Requestor List:\n"
        text += "        Certificate ID:\n" + cert_id_text(r["req_cert"])
    sig = req["optional_signature"]
    if present(sig):
        text += "    Signature Algorithm: %s\n" % SIGNATURES[sig["signature_algorithm"]["algorithm"].dotted]
        text += dump(sig["signature"].contents[1:], 8, 16)
    return text


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        der = f.read()
    if command == "fields-req":
        print("\n".join(fields_req(der)))
    elif command == "fields-resp":
        print("\n".join(fields_resp(der)))
    elif command == "print-req":
        sys.stdout.write(print_req(der))
    elif command == "print-resp":
        sys.stdout.write(print_resp(der, bytes.fromhex(sys.argv[3]) if len(sys.argv) > 3 else None))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
