#!/usr/bin/python3
"""Second implementation of the token databases' own pieces, written from their description
alone: the store value ciphers' chaining over DES, the seed password protection (keys from
MD5, three DES passes, the check value), the six-bit CryptoChecksum text, and a writer of
signed, password-protected token batch files on top of tkn_file_model.py.

Command line (one JSON object in, one out), for the C++ tests:
  tokendb_model.py --header TknFormatConstants.h chain     {"key": hex, "data": hex, "decrypt": bool}
  tokendb_model.py --header ... protect                    {"seed": hex, "password": hex}
  tokendb_model.py --header ... write                      {see write_signed_file}
"""

import argparse
import base64
import hashlib
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLES = os.path.join(HERE, "..", "..", "..", "..", "tokenfile", "tests", "oracle")
sys.path.insert(0, os.path.normpath(ORACLES))

import tkn_crypto_oracle as ref  # noqa: E402
import tkn_file_model as model  # noqa: E402

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # older packages keep it among the primitives
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes  # noqa: E402

CHECK_VALUE = None  # read from the library's header


def load_constants(path):
    global CHECK_VALUE
    text = open(path).read()
    body = re.search(r"kTokenPasswordCheckValue\[8\]\s*=\s*\{([^}]*)\}", text).group(1)
    CHECK_VALUE = bytes(int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", body))
    assert len(CHECK_VALUE) == 8


def des_block(key, block, decrypt=False):
    """Single DES: triple DES with one key three times."""
    cipher = Cipher(TripleDES(key * 3), modes.ECB())
    op = cipher.decryptor() if decrypt else cipher.encryptor()
    return op.update(block) + op.finalize()


def chain(key, data, decrypt=False):
    """CBC with a zero start; a final partial block is XORed with the encipherment of the
    last ciphertext block (of the zero block when there is no whole block)."""
    out = bytearray()
    c = bytes(8)
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        block = data[i:i + 8]
        if decrypt:
            out += bytes(a ^ b for a, b in zip(des_block(key, block, True), c))
            c = block
        else:
            c = des_block(key, bytes(a ^ b for a, b in zip(block, c)))
            out += c
    if whole < len(data):
        pad = des_block(key, c)
        out += bytes(a ^ b for a, b in zip(data[whole:], pad))
    return bytes(out)


def derive_keys(password):
    d1 = hashlib.md5(password).digest()
    d2 = hashlib.md5(d1 + password).digest()
    return d1[:8], d1[8:], d2[:8]


def three_pass(keys, data, decrypt=False):
    k1, k2, k3 = keys
    if decrypt:
        return chain(k1, chain(k2, chain(k3, data, True)), True)
    return chain(k3, chain(k2, chain(k1, data), True))


def protect(seed, password):
    """The enciphered seed and the 8-byte CryptoChecksum of a token protected by password."""
    keys = derive_keys(password)
    return three_pass(keys, seed), three_pass(keys, CHECK_VALUE)


def six_bit(data):
    data = data + bytes(-len(data) % 3)
    out = bytearray()
    for i in range(0, len(data), 3):
        a, b, c = data[i:i + 3]
        for v in (a >> 2, ((a & 3) << 4) | (b >> 4), ((b & 15) << 2) | (c >> 6), c & 63):
            out.append(v + 32)
    return bytes(out)


def sign(message, key_pem):
    return subprocess.run(["openssl", "dgst", "-sha1", "-sign", key_pem], input=message,
                          capture_output=True, check=True).stdout


def date_of(value):
    """[y, m, d], or a date text written into the file as it is."""
    return value.encode() if isinstance(value, str) else tuple(value)


def write_signed_file(request):
    """request: path, password (hex: the file's key input), name, secret (hex, 16 bytes),
    birth/death ([y, m, d] header defaults), key_pem and certificate (hex DER) of the signer
    (either may be absent), and tokens: each with sn, seed (hex), protect_password (hex or
    absent), alg, digits, interval, death and birth ([y, m, d], or for birth a date text as the file holds it, or absent),
    sn_hex (the SN's raw bytes, in place of sn), form_factor, label (text or
    absent), attributes ([[name, value]]), add_pin, pin_type. Options: flip_signature,
    tamper_record (index of a record whose text is changed after signing)."""
    b = model.Batch()
    b.flavour = 1
    b.input1 = bytes.fromhex(request.get("password", ""))
    model.set_name(b, request.get("name", "Signed batch").encode(), bytes.fromhex(request["secret"]))
    b.dates["DefBirth"] = date_of(request.get("birth", [2020, 1, 1]))
    b.dates["DefDeath"] = tuple(request.get("death", [2099, 12, 31]))
    b.ints["DefDigits"] = 8
    b.ints["DefInterval"] = 60
    b.ints["DefAlg"] = 1
    b.form_factor = 0x20000000
    for t in request["tokens"]:
        token = model.Token()
        model.set_sn(b, token, bytes.fromhex(t["sn_hex"]) if "sn_hex" in t else t["sn"].encode())
        seed = bytes.fromhex(t["seed"])
        checksum = None
        if t.get("protect_password") is not None:
            seed, checksum = protect(seed, bytes.fromhex(t["protect_password"]))
        model.set_seed(token, seed + bytes(256 - len(seed)), 8 * len(seed))
        for field, key in (("Alg", "alg"), ("Digits", "digits"), ("Interval", "interval"),
                           ("AddPIN", "add_pin"), ("PinType", "pin_type"), ("Mode", "mode"),
                           ("TimeDerivedSeeds", "time_derived")):
            if key in t:
                model.set_record_int(b, token, field, t[key])
        model.set_record_int(b, token, "FormFactor", model.u32_to_i32(t.get("form_factor", 0x20000000)))
        if "death" in t:
            model.set_record_date(b, token, "Death", tuple(t["death"]))
        if "birth" in t:
            model.set_record_date(b, token, "Birth", date_of(t["birth"]))
        if checksum is not None:
            model.add_token_attribute(token, b"CryptoChecksum", six_bit(checksum)[:12], 1)
        if t.get("label") is not None:
            model.add_token_attribute(token, b"Nickname",
                                      base64.b64encode(b"Base64_" + t["label"].encode()), 0)
        for name, value in t.get("attributes", []):
            model.add_token_attribute(token, name.encode(), value.encode(), 0)
        b.tokens.append(token)
    content = model.write_content(b)
    trees = [model.header_elements(b)] + [model.record_elements(t) for t in b.tokens]
    trailer = b""
    if request.get("key_pem"):
        signature = bytearray(sign(ref.signature_message(trees), request["key_pem"]))
        if request.get("flip_signature"):
            signature[len(signature) // 2] ^= 1
        trailer += b"        <BatchSignature>" + base64.b64encode(bytes(signature)) + b"</BatchSignature>\n"
    if request.get("certificate"):
        trailer += (b"        <BatchCertificate>" + base64.b64encode(bytes.fromhex(request["certificate"])) +
                    b"</BatchCertificate>\n")
    empty = b"    <TKNTrailer>\n    </TKNTrailer>\n"
    assert content.count(empty) == 1
    content = content.replace(empty, b"    <TKNTrailer>\n" + trailer + b"    </TKNTrailer>\n")
    if request.get("tamper_record") is not None:
        # One character of the record's enciphered seed changes after signing.
        sn = request["tokens"][request["tamper_record"]]["sn"].encode()
        at = content.index(b"<SN>" + sn + b"</SN>")
        seed = content.index(b"<Seed>=", at) + len(b"<Seed>=")
        changed = b"B" if content[seed:seed + 1] != b"B" else b"C"
        content = content[:seed] + changed + content[seed + 1:]
    fd = os.open(request["path"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(content)
    return {"written": len(content)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", required=True)
    parser.add_argument("command", choices=["chain", "protect", "write"])
    args = parser.parse_args()
    load_constants(args.header)
    request = json.loads(sys.stdin.read())
    if args.command == "chain":
        out = chain(bytes.fromhex(request["key"]), bytes.fromhex(request["data"]), request.get("decrypt", False))
        result = {"data": out.hex()}
    elif args.command == "protect":
        seed, checksum = protect(bytes.fromhex(request["seed"]), bytes.fromhex(request["password"]))
        result = {"seed": seed.hex(), "checksum": checksum.hex(), "keys": [k.hex() for k in derive_keys(bytes.fromhex(request["password"]))]}
    else:
        result = write_signed_file(request)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
