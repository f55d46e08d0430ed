"""One step of a CT-KIP provisioning server, for the client's tests that script the HTTP
service: each run answers one request envelope (read from standard input) with the SOAP
response a server sends, keeping what the server must remember in a state folder.

    ctkip_server_step.py STATE_DIR hello [--status S] [--auth TEXT]
        takes the server's RSA key from STATE_DIR/key.der (PKCS #8 DER; made there when
        missing), makes its nonce, answers with a ServerHello
    ctkip_server_step.py STATE_DIR finished [--status S] [--auth TEXT] [--bad-mac]
                                            [--label-first] [--key-id TEXT]
        (the serial number's backslash escapes are decoded, so \\x00 is a NUL)
        decrypts the client's nonce, derives the token key, answers with a ServerFinished;
        writes the token key to STATE_DIR/ktoken (hex)

The token key and MAC follow this system's CT-KIP key derivation (modulus, then the label,
then the server nonce; --label-first uses RFC 4758's order instead), computed with
cryptography's CMAC; the messages come from the server-message module.
"""

import argparse
import base64
import os
import re
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import algorithms
from cryptography.hazmat.primitives.cmac import CMAC

sys.path.insert(0, os.path.join(os.environ["ZEL_SOURCE_DIR"], "tokenlib/ctkip/tests/server_messages"))
import ctkip_messages as msg  # noqa: E402


def element(xml, name):
    found = re.search(r"<%s[^>]*>(.*?)</%s>" % (name, name), xml, re.S)
    return found.group(1) if found else ""


def envelope(auth, response, provisioning=None):
    body = "<AuthData>%s</AuthData>" % auth
    if provisioning is not None:
        body += msg.provisioning_data_element(provisioning)
    body += "<Response>%s</Response>" % msg.b64(response.encode("utf-8"))
    return ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s"><soapenv:Body>'
            '<ServerResponse xmlns="%s">%s</ServerResponse></soapenv:Body></soapenv:Envelope>'
            % (msg.NS_SOAP, msg.NS_SERVICE, body))


def prf(key, s):
    mac = CMAC(algorithms.AES(key[:16]))
    mac.update(s + (1).to_bytes(4, "big"))
    return mac.finalize()


def parse_options(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("state")
    parser.add_argument("step", choices=["hello", "finished"])
    parser.add_argument("--status")
    parser.add_argument("--auth", default="")
    parser.add_argument("--bad-mac", action="store_true")
    parser.add_argument("--label-first", action="store_true")
    parser.add_argument("--key-id", default="000123456789")
    return parser.parse_args(argv)


def answer(args, request):
    """The SOAP response of the step `args.step` to the request envelope."""
    with open(os.path.join(args.state, args.step + ".request"), "w") as f:
        f.write(request)

    if args.step == "hello":
        # The server's key: one the test left in the state folder, else a new one.
        key_file = os.path.join(args.state, "key.der")
        if os.path.exists(key_file):
            with open(key_file, "rb") as f:
                key = serialization.load_der_private_key(f.read(), None)
        else:
            key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
            with open(key_file, "wb") as f:
                f.write(key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))
        rs = os.urandom(16)
        with open(os.path.join(args.state, "rs"), "wb") as f:
            f.write(rs)
        n = key.public_key().public_numbers().n
        hello = msg.server_hello(status=args.status or "Continue",
                                 modulus=n.to_bytes((n.bit_length() + 7) // 8, "big"),
                                 exponent=(65537).to_bytes(3, "big"), nonce=rs)
        return envelope(args.auth, hello, msg.provisioning_data([("Nickname", "Work"), ("AddPIN", "0")]))

    with open(os.path.join(args.state, "key.der"), "rb") as f:
        key = serialization.load_der_private_key(f.read(), None)
    with open(os.path.join(args.state, "rs"), "rb") as f:
        rs = f.read()
    client_nonce = base64.b64decode(element(request, "Request")).decode("utf-8")
    encrypted = base64.b64decode(element(client_nonce, "EncryptedNonce"))
    rc = key.decrypt(encrypted, padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
    n = key.public_key().public_numbers().n
    modulus = n.to_bytes((n.bit_length() + 7) // 8, "big")
    if args.label_first:
        ktoken = prf(rc, b"Key generation" + modulus + rs)
    else:
        ktoken = prf(rc, modulus + b"Key generation" + rs)
    mac = bytearray(prf(ktoken, b"MAC 2 Computation" + rc))
    if args.bad_mac:
        mac[0] ^= 1
    with open(os.path.join(args.state, "ktoken"), "w") as f:
        f.write(ktoken.hex())
    # Backslash escapes in the serial number, so a test can ask for a NUL.
    key_id = args.key_id.encode("latin-1").decode("unicode_escape").encode("latin-1")
    finished = msg.server_finished(status=args.status or "Success", key_id=key_id, mac=bytes(mac))
    return envelope(args.auth, finished, msg.provisioning_data([("AddPIN", "1")]))


if __name__ == "__main__":
    sys.stdout.write(answer(parse_options(sys.argv[1:]), sys.stdin.read()))
