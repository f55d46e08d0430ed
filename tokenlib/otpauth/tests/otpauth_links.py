"""Links that carry standard tokens, written from their published formats for the link readers'
tests, never by the readers: the Key URI format (otpauth://, quoted by urllib.parse) and the
migration batch (otpauth-migration://, its protobuf message encoded here by hand from the field
layout, no protobuf library).

Each test evaluates one expression a line (read from standard input) and gets the bytes of its
value back as one line of hexadecimal digits.
"""
import base64
import binascii
import sys
import urllib.parse

BASE32_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567'
BASE64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'


def h(text):
    """Bytes from hexadecimal digits."""
    return bytes.fromhex(text)


def b32(secret, padding=True, lower=False):
    """A secret's base32 text, as services write it (padding and case varied)."""
    text = base64.b32encode(secret).decode()
    if not padding:
        text = text.rstrip('=')
    return text.lower() if lower else text


def key_uri(kind, label, parameters, label_safe='', plus=False):
    """otpauth://KIND/LABEL?PARAMETERS: the label quoted with quote(label, safe=label_safe) (so ':'
    is %3A unless kept), each parameter (name, value) quoted whole, with quote_plus when plus."""
    quote = urllib.parse.quote_plus if plus else urllib.parse.quote
    query = '&'.join(quote(name, safe='') + '=' + quote(value, safe='') for name, value in parameters)
    return 'otpauth://' + kind + '/' + urllib.parse.quote(label, safe=label_safe) + '?' + query


# The protobuf wire format: varints, tags and length-delimited fields.
def varint(value):
    value &= (1 << 64) - 1  # an int64 below zero is its two's complement
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def tag(number, wire_type):
    return varint(number << 3 | wire_type)


def varint_field(number, value):
    return tag(number, 0) + varint(value)


def bytes_field(number, data):
    if isinstance(data, str):
        data = data.encode()
    return tag(number, 2) + varint(len(data)) + data


def fixed32_field(number, value):
    return tag(number, 5) + value.to_bytes(4, 'little')


def fixed64_field(number, value):
    return tag(number, 1) + value.to_bytes(8, 'little')


# OtpParameters { bytes secret = 1; string name = 2; string issuer = 3; Algorithm algorithm = 4;
# DigitCount digits = 5; OtpType type = 6; int64 counter = 7; }; a field of None is left out,
# as a protobuf writer leaves out a field at its default.
def otp_parameters(secret, name=None, issuer=None, algorithm=None, digits=None, type=2, counter=None, extra=b''):
    out = bytes_field(1, secret)
    if name is not None:
        out += bytes_field(2, name)
    if issuer is not None:
        out += bytes_field(3, issuer)
    for number, value in ((4, algorithm), (5, digits), (6, type), (7, counter)):
        if value is not None:
            out += varint_field(number, value)
    return out + extra


# MigrationPayload { repeated OtpParameters otp_parameters = 1; int32 version = 2;
# int32 batch_size = 3; int32 batch_index = 4; int32 batch_id = 5; }
def migration_payload(tokens, version=1, batch_size=1, batch_index=0, batch_id=7, extra=b''):
    out = b''.join(bytes_field(1, token) for token in tokens)
    return (out + varint_field(2, version) + varint_field(3, batch_size) + varint_field(4, batch_index) +
            varint_field(5, batch_id) + extra)


def migration_link(payload, urlsafe=False, padding=True, quoted=True):
    """otpauth-migration://offline?data=..., the data's base64 percent-encoded as phone apps write
    it (or left raw when not quoted)."""
    data = (base64.urlsafe_b64encode if urlsafe else base64.b64encode)(payload).decode()
    if not padding:
        data = data.rstrip('=')
    if quoted:
        data = urllib.parse.quote(data, safe='')
    return 'otpauth-migration://offline?data=' + data


def base32_answer(text):
    """Python's own reading of base32 text with optional padding: None when it refuses it."""
    core = text.rstrip('=')
    if any(c not in BASE32_ALPHABET for c in core.upper()):
        return None
    padded = text if len(core) != len(text) else core + '=' * (-len(core) % 8)
    try:
        return base64.b32decode(padded, casefold=True)
    except binascii.Error:
        return None


def base64_answer(text):
    """Python's own reading of base64 text in either alphabet with optional padding (padding only
    where RFC 4648 writes it, after a short group): None when it refuses it."""
    core = text.rstrip('=')
    if any(c not in BASE64_ALPHABET + '-_' for c in core):
        return None
    padding = text[len(core):]
    if padding and len(core) % 4 == 0:
        return None
    standard = core.replace('-', '+').replace('_', '/')
    try:
        return base64.b64decode(standard + (padding or '=' * (-len(standard) % 4)), validate=True)
    except binascii.Error:
        return None


def main():
    for line in sys.stdin:
        value = eval(line)
        if value is None:
            print('-')
            continue
        if isinstance(value, str):
            value = value.encode()
        print(value.hex() or '.')


if __name__ == '__main__':
    main()
