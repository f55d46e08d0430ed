#!/usr/bin/python3
"""Second implementation of the token batch file keys, ciphers and MACs.

Written from the description of the format alone, without the C++ library at hand,
so that the two can be compared on generated cases (compare.py). AES-128 itself
comes from the `cryptography` package. The readings of text that can be read two
ways are in READINGS.md beside this file.

Bytes everywhere: texts are passed as bytes objects (a C text up to its terminator).
"""

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK = 16

# The two purpose constants the format leaves to each implementation: this system's
# choice (the C++ library keeps the same two values in one header).
BATCH_ENCRYPT_CONST = bytes.fromhex("5e1f0a93c27b4d68e0b5a7193f2c8d46")
BATCH_MAC_CONST = bytes.fromhex("3c9e1b7a64d20f8553ae96c10b7d4e28")
TOKEN_ENCRYPT_CONST = bytes.fromhex("a4d83b06f95c21e7b8340fd6c9a1e257")
TOKEN_MAC_CONST = bytes.fromhex("91d6437be82a0c5f17b4e93d620fa8c5")

PATH_LIMIT = 245
SECRET_ROUNDS = 1000


def c_text(data, limit=None):
    """A C text: the bytes up to the first NUL, at most limit of them."""
    data = bytes(data)
    end = data.find(b"\0")
    if end >= 0:
        data = data[:end]
    return data if limit is None else data[:limit]


def aes_block(key, block):
    enc = Cipher(algorithms.AES(bytes(key)), modes.ECB()).encryptor()
    return enc.update(bytes(block)) + enc.finalize()


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def counter_increment(counter):
    """The counter as a 128-bit big-endian integer plus one; a carry out of byte 0 is dropped."""
    value = (int.from_bytes(counter, "big") + 1) % (1 << 128)
    return value.to_bytes(BLOCK, "big")


def ctr_transform(key, data, counter):
    """Counter mode in place; returns (output, counter after). The counter is
    incremented after every full block (also the last one), not after a partial one."""
    out = bytearray()
    data = bytes(data)
    counter = bytes(counter)
    pos = 0
    while pos < len(data):
        stream = aes_block(key, counter)
        chunk = data[pos:pos + BLOCK]
        out += _xor(chunk, stream)
        pos += len(chunk)
        if len(chunk) == BLOCK:
            counter = counter_increment(counter)
        else:
            break
    return bytes(out), counter


class CbcMac:
    """The CBC-MAC with its pending-byte rule (see READINGS.md)."""

    def __init__(self, key, iv=None):
        self.key = bytes(key)
        self.iv = bytes(iv) if iv is not None else bytes(BLOCK)
        self.reset()

    def reset(self):
        self.chain = self.iv
        self.block = bytearray(BLOCK)
        self.pending = 0

    def _process(self):
        self.block = bytearray(aes_block(self.key, _xor(self.block, self.chain)))
        self.chain = bytes(self.block)

    def update(self, data):
        data = bytes(data)
        n = len(data)
        p = self.pending
        t = p + n
        taken = 0
        ran = False
        while t > BLOCK:
            need = BLOCK - p
            self.block[p:BLOCK] = data[taken:taken + need]
            taken += need
            self._process()
            t -= BLOCK          # the block held p pending and need new bytes: 16 in all
            p = 0
            ran = True
        if ran:
            rest = data[taken:]
            assert len(rest) == t and 1 <= t <= BLOCK
            self.block[0:t] = rest
            self.pending = t
        else:
            # The new bytes go to the start of the block, followed by p zero bytes:
            # the bytes that were pending are dropped.
            self.block = bytearray(data + bytes(p) + bytes(BLOCK - n - p))
            self.pending = p + n

    def final(self):
        if self.pending == 0:
            return None      # nothing fed since the reset: left open, never asked
        self.block[self.pending:BLOCK] = bytes(BLOCK - self.pending)
        self._process()
        return bytes(self.block)


def cbc_mac(key, iv, *pieces):
    mac = CbcMac(key, iv)
    for piece in pieces:
        mac.update(piece)
    return mac.final()


# ---- base64 --------------------------------------------------------------------------

ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def base64_encode(data, capacity):
    """Four characters per group of three bytes while four characters of room are left."""
    out = bytearray()
    data = bytes(data)
    pos = 0
    while pos < len(data) and capacity - len(out) >= 4:
        group = data[pos:pos + 3]
        pos += 3
        value = int.from_bytes(group + bytes(3 - len(group)), "big")
        chars = [ALPHABET[(value >> s) & 63] for s in (18, 12, 6, 0)]
        if len(group) == 1:
            chars[2] = ord("=")
            chars[3] = ord("=")
        elif len(group) == 2:
            chars[3] = ord("=")
        out += bytes(chars)
    return bytes(out)


def _b64_value(ch):
    index = ALPHABET.find(bytes([ch]))
    if index < 0:
        raise ValueError("character outside the alphabet")   # the comparison never sends one
    return index


def base64_decode(text, capacity):
    """Groups of four while four characters remain; a shorter tail is ignored."""
    text = bytes(text)
    out = bytearray()
    pos = 0
    while len(text) - pos >= 4:
        c = text[pos:pos + 4]
        pos += 4
        v0, v1 = _b64_value(c[0]), _b64_value(c[1])
        group = [((v0 << 2) | (v1 >> 4)) & 0xFF]
        if c[2] != ord("="):
            v2 = _b64_value(c[2])
            group.append(((v1 << 4) | (v2 >> 2)) & 0xFF)
            if c[3] != ord("="):
                v3 = _b64_value(c[3])
                group.append(((v2 << 6) | v3) & 0xFF)
        room = capacity - len(out)
        if len(group) > room:
            out += bytes(group[:room])
            break
        out += bytes(group)
    return bytes(out)


# ---- keys ----------------------------------------------------------------------------

def _padded(text, width):
    text = c_text(text, width)
    return text + bytes(width - len(text))


def derive_key(purpose, text, key, constant):
    """One derived key: CBC-MAC of purpose[32] || text[32] under key, IV = constant."""
    block = _padded(purpose, 32) + _padded(text, 32)
    return cbc_mac(key, constant, block)


def derive_batch_keys(batch_secret, name):
    return (derive_key(b"BatchEncrypt", name, batch_secret, BATCH_ENCRYPT_CONST),
            derive_key(b"BatchMAC", name, batch_secret, BATCH_MAC_CONST))


def derive_token_keys(batch_secret, serial):
    return (derive_key(b"TokenEncrypt", serial, batch_secret, TOKEN_ENCRYPT_CONST),
            derive_key(b"TokenMAC", serial, batch_secret, TOKEN_MAC_CONST))


def derive_secret_key(input1, input2, origin, dest, name, rounds=SECRET_ROUNDS):
    a = c_text(input1, 32) or c_text(origin, 32)
    b = c_text(input2, 32) or c_text(dest, 32)
    key = _padded(name, 16)
    head = _padded(a, 32) + _padded(b, 32) + bytes(12)
    result = bytes(BLOCK)
    for i in range(rounds):
        message = head + i.to_bytes(4, "big")
        result = _xor(result, cbc_mac(key, None, message))
    return result


def counter_block(text_a, text_b):
    return _padded(text_a, 8) + _padded(text_b, 8)


# ---- Secret and values ---------------------------------------------------------------

def encrypt_secret(batch_secret, input1, input2, origin, dest, name):
    """The Secret text (24 base64 characters) for a 16-byte batch secret."""
    key = derive_secret_key(input1, input2, origin, dest, name)
    cipher, _ = ctr_transform(key, batch_secret, counter_block(b"Secret", name))
    return base64_encode(cipher, 24)


def decrypt_secret(secret_text, input1, input2, origin, dest, name, previous=bytes(BLOCK)):
    """The batch secret from the Secret text. Bytes the text does not supply keep what the
    batch secret held before (zero in a fresh context)."""
    key = derive_secret_key(input1, input2, origin, dest, name)
    decoded = base64_decode(secret_text, BLOCK)
    secret = decoded + bytes(previous)[len(decoded):BLOCK]
    plain, _ = ctr_transform(key, secret, counter_block(b"Secret", name))
    return plain


def encrypt_value(data, capacity, key, text_a, text_b):
    cipher, _ = ctr_transform(key, data, counter_block(text_a, text_b))
    return base64_encode(cipher, capacity)


def decrypt_value(text, capacity, key, text_a, text_b):
    decoded = base64_decode(text, capacity)
    plain, _ = ctr_transform(key, decoded, counter_block(text_a, text_b))
    return plain


# ---- MAC over a tree -----------------------------------------------------------------

def element_path(names):
    """names: the element's names from level 0 to its own level."""
    parts = [c_text(n) for n in names]
    path = parts[0]
    for part in parts[1:]:
        if part:
            path += b"." + part
    return path[:PATH_LIMIT]


def element_lines(elements, skip_mac=False):
    """elements: (names, text) in document order. The lines of elements with text."""
    lines = []
    for names, text in elements:
        text = c_text(text)
        if not text:
            continue
        path = element_path(names)
        if skip_mac and path.endswith(b"MAC"):
            continue
        lines.append(path + b" " + text + b"\n")
    return lines


def tree_mac(elements, key, iv):
    mac = CbcMac(key, iv)
    fed = False
    for line in element_lines(elements, skip_mac=True):
        mac.update(line)
        fed = True
    return mac.final() if fed else None


def header_mac(elements, batch_mac_key):
    return tree_mac(elements, batch_mac_key, BATCH_MAC_CONST)


def token_mac(elements, token_mac_key):
    return tree_mac(elements, token_mac_key, TOKEN_MAC_CONST)


def signature_message(trees):
    """The bytes a batch signature covers: every line of every tree, MAC lines included."""
    return b"".join(b"".join(element_lines(t)) for t in trees)


# ---- word scramble -------------------------------------------------------------------

def scramble_words(block, mask):
    assert len(block) == 72
    out = bytearray()
    for i in range(0, 72, 4):
        x = int.from_bytes(block[i:i + 4], "big")
        for _ in range(16):
            x ^= mask
            x = ((x << 1) | (x >> 31)) & 0xFFFFFFFF
        out += x.to_bytes(4, "big")
    return bytes(out)
