#pragma once

// A SignedData message the PKCS #7 way, made by Debian's python3 for the tests that read one.

namespace zel::test {

// SignedData messages made by Python with the eContent an element (a SEQUENCE) instead of an
// OCTET STRING, signed over the element's contents octets (RFC 2315, 9.3) or, wrongly, over the
// whole element; one message per length form. The signature without attributes is made by
// python3-cryptography over what it chooses to sign. Arguments: key, certificate, length form
// (short, long, indefinite), signed part (contents, element), output path and, optionally, a path
// for the element's contents octets.
inline constexpr const char* kPkcs7Style = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
key = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)
cert = x509.load_pem_x509_certificate(open(sys.argv[2], 'rb').read())
form, signed_part, out = sys.argv[3], sys.argv[4], sys.argv[5]
written_inner = sys.argv[6] if len(sys.argv) > 6 else None

def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(b)]) + b
def tlv(tag, body):
    return bytes([tag]) + length(len(body)) + body
def indefinite(tag, body):
    return bytes([tag, 0x80]) + body + b'\0\0'

inner = tlv(0x04, b'first') + tlv(0x0C, b'second element')
if form == 'long':
    inner += tlv(0x04, bytes(range(200)))
element = indefinite(0x30, inner) if form == 'indefinite' else tlv(0x30, inner)
covered = inner if signed_part == 'contents' else element
signature = key.sign(covered, padding.PKCS1v15(), hashes.SHA256())

oid = lambda text: tlv(0x06, bytes.fromhex(text))
sha256 = tlv(0x30, oid('608648016503040201') + b'\x05\x00')
rsa = tlv(0x30, oid('2a864886f70d010101') + b'\x05\x00')
name = cert.issuer.public_bytes()
serial = cert.serial_number.to_bytes((cert.serial_number.bit_length() + 8) // 8, 'big')
signer = tlv(0x30, tlv(0x02, b'\x01') + tlv(0x30, name + tlv(0x02, serial)) + sha256 + rsa + tlv(0x04, signature))
econtent = indefinite(0xA0, element) if form == 'indefinite' else tlv(0xA0, element)
encap = tlv(0x30, oid('2a0304') + econtent)
body = (tlv(0x02, b'\x03') + tlv(0x31, sha256) + encap +
        tlv(0xA0, cert.public_bytes(serialization.Encoding.DER)) + tlv(0x31, signer))
message = tlv(0x30, oid('2a864886f70d010702') + tlv(0xA0, tlv(0x30, body)))
open(out, 'wb').write(message)
if written_inner:
    open(written_inner, 'wb').write(inner)
)PY";

}  // namespace zel::test
