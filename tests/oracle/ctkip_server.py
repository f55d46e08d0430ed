#!/usr/bin/python3
"""A four-pass CT-KIP provisioning server for the client's end-to-end tests.

Written from RFC 4758 (CT-KIP 1.0, four-pass variant, SOAP over HTTP) and this system's own
description of what its client sends and expects, without reading the client's C++ code. It
plays the server's side on 127.0.0.1 so that tests can provision a real token over HTTPS and
then compare what the client stored with what the server issued.

Usage:
  ctkip_server.py STATE_DIR [--tls CERT.pem KEY.pem] [--behaviour NAME] [--delay SECONDS]
                  [--key-id ID] [--serial SERIAL] [--expiry-days N]
                  [--activation-code CODE] [--pin-mode MODE] [--digits N] [--interval SECONDS]
                  [--rsa-bits N]

- Listens on 127.0.0.1 port 0 (HTTPS with the given certificate and key when --tls is given,
  else plain HTTP), prints "PORT <n>" on standard output and flushes once it listens, then
  serves until killed. Any path is accepted; each request is one HTTP POST.
- --delay SECONDS waits that long before each answer.
- make_test_certificate.py beside this file writes a certificate and key for 127.0.0.1 that can
  also serve as the authority the client is told to trust.
- STATE_DIR/headers: every request's header lines ("Name: value", as received, in order),
  a blank line after each request.
- For each token issued (a ServerFinished with status "Success"): STATE_DIR/ktoken holds the
  hex K_TOKEN of the last one, and STATE_DIR/tokens.jsonl gets one JSON line with "serial"
  (the KeyID text the client takes as serial number), "ktoken" (hex) and every attribute the
  server sent (see `issued_attributes`).
- STATE_DIR/errors: one line per request the server found fault with (what it expected and
  what it got); a correct client leaves it absent.

Options:
- --key-id ID: the KeyID text (base64 on the wire), which the client makes the serial number.
- --serial SERIAL: the token's serial, sent as TokenID; also the KeyID when --key-id is not
  given. Without either, each token gets a fresh twelve-digit serial.
- --expiry-days N: KeyExpiryDate is today (UTC) plus N days, as an XML Schema date (default 365).
- --activation-code CODE: the only activation code accepted in the first request (AuthData and
  the Authorization header); any other is answered with status "AccessDenied". Without it any
  code is accepted (except under refuse-activation).
- --pin-mode MODE: the PIN elements of the ProvisioningData sent with every reply: "none"
  (default: neither AddPIN nor PinType), "ADDPIN" or "ADDPIN,PINTYPE" (decimal integers).
- --digits N: OTPLength (default 8). --interval SECONDS: the Time TimeInterval of OTPMode
  (default 60); 0 sends an event-based OTPMode (<Event/>), for which the client sets interval 0.
- --rsa-bits N: the size of the server's RSA key (default 1024; the client's nonce encryption
  must work with 2048 too once its output is sized from the key).

Behaviours (--behaviour NAME; each a way a real server can answer that the client must handle):
- normal: the exchange as the protocol runs it; the second request must carry the new
  authentication text the first reply gave, echo the ServerHello's extension data and carry a
  client nonce the server's RSA key opens (RSAES-OAEP, SHA-1, MGF1-SHA-1, empty label).
- silent: reads each request and never answers (the connection stays open).
- drop: reads each request and closes the connection without answering.
- bad-mac: the ServerFinished carries a MAC with one bit changed.
- short-mac: the ServerFinished carries the MAC without its last byte.
- rfc-order: K_TOKEN and the MAC are computed with RFC 4758's own input order (label, then
  modulus, then nonce) instead of this system's (modulus, label, nonce); the client's MAC
  check fails.
- no-authdata: replies carry no AuthData element.
- empty-response: replies carry AuthData but an empty Response element.
- not-soap: replies are a plain text body, not a SOAP envelope.
- http-error: replies are HTTP 500 with a SOAP fault body (no AuthData, no Response).
- status:VALUE: the ServerHello carries the protocol's status VALUE (for example "Abort",
  "AccessDenied", "UnsupportedVersion") and nothing else.
- finished-status:VALUE: the exchange runs normally, but the ServerFinished carries status VALUE
  and no token data.
- short-expiry: the token expires within one day (KeyExpiryDate is a dateTime one hour ahead).
- reissue: every token gets the same serial (--key-id, --serial or a fixed default).
- refuse-activation: an activation code other than --activation-code is answered with status
  "AccessDenied" (without --activation-code every code is refused).
- empty-authdata: replies carry an empty AuthData element.
- no-extensions: the ServerHello has no Extensions; the ClientNonce must then carry an empty
  Data element.
- modulus-leading-zero: the ServerHello's modulus carries a leading zero octet (K_TOKEN is
  still derived from the modulus without it).
- no-final-provisioning-data: the ServerFinished reply has no ProvisioningData element (the
  client then clears its PIN flags).

Checks on the client (each failure is a line in STATE_DIR/errors; the exchange goes on unless
the protocol itself needs refusing): the header lines Accept, Authorization, Content-Type,
SOAPAction and Content-Length are present with the client's fixed values and in that order
relative to each other; SOAPAction is "StartService" for the ClientHello and "ServerFinished"
for the ClientNonce; Authorization equals the AuthData element; the ProvisioningData the client
sends is base64 of a ProvisioningData document (its Version and Manufacturer are recorded with
the token as client_version and client_manufacturer).

Namespaces: the server reads the client's messages by element names, ignoring namespaces (the
client's vendor namespaces are the system's own URNs); it answers with neutral URNs of its own,
which the client does not check.
"""

import argparse
import base64
import datetime
import http.server
import json
import os
import re
import secrets
import socket
import socketserver
import ssl
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

from cryptography.hazmat.primitives import cmac, hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import algorithms

# One description of the client's OAEP encryption gives it a 1024-bit key's room only, so the
# server's key is 1024 bits unless --rsa-bits asks for another size.
DEFAULT_SERVER_KEY_BITS = 1024
SERVER_KEY_EXPONENT = 65537
NONCE_BYTES = 16
KEY_LABEL = b"Key generation"
MAC_LABEL = b"MAC 2 Computation"
PRF_BLOCK_INDEX = 1
DEFAULT_EXPIRY_DAYS = 365
DEFAULT_DIGITS = 8
DEFAULT_INTERVAL = 60
SHORT_EXPIRY = datetime.timedelta(hours=1)
REISSUE_SERIAL = "000000000042"
SERIAL_DIGITS = 12
MAX_BODY_BYTES = 1 << 20
PROTOCOL_VERSION = "1.0"

NS_SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
NS_XSD = "http://www.w3.org/2001/XMLSchema"
NS_XSI = "http://www.w3.org/2001/XMLSchema-instance"
NS_DSIG = "http://www.w3.org/2000/09/xmldsig#"
NS_CTKIP = "urn:x-test-oracle:ct-kip:1.0"
NS_SERVICE = "urn:x-test-oracle:ct-kip-service"

SIMPLE_BEHAVIOURS = {
    "normal", "silent", "drop", "bad-mac", "short-mac", "rfc-order", "no-authdata",
    "empty-response", "not-soap", "http-error", "short-expiry", "reissue", "refuse-activation",
    "empty-authdata", "no-extensions", "modulus-leading-zero", "no-final-provisioning-data",
}

# The header lines the client sets on each request, in the order it hands them over.
CLIENT_HEADER_ORDER = ["Accept", "Authorization", "Content-Type", "SOAPAction", "Content-Length"]
CLIENT_ACCEPT = "application/soap+xml, application/dime, multipart/related, text/*"
CLIENT_CONTENT_TYPE = "application/vnd.otps.ct-kip"


class ProtocolError(Exception):
    """A request the server refuses; `status` is the protocol status it answers with."""

    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status


def header_text(value):
    """A header value as the client wrote it: the HTTP layer hands the bytes over as
    Latin-1, the client writes UTF-8 (an activation code may hold any character)."""
    try:
        return value.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return value


def b64(data):
    return base64.b64encode(data).decode("ascii")


def unb64(text):
    return base64.b64decode("".join(text.split()), validate=True)


def int_bytes(value):
    return value.to_bytes((value.bit_length() + 7) // 8, "big")


def prf_block(key, data):
    """CT-KIP-PRF-AES for one 16-byte block: AES-CMAC under the key over data || i (32 bits)."""
    mac = cmac.CMAC(algorithms.AES(key[:16]))
    mac.update(data + PRF_BLOCK_INDEX.to_bytes(4, "big"))
    return mac.finalize()


def derive_token_key(client_nonce, modulus, server_nonce, rfc_order=False):
    if rfc_order:
        return prf_block(client_nonce, KEY_LABEL + modulus + server_nonce)
    return prf_block(client_nonce, modulus + KEY_LABEL + server_nonce)


def token_mac(token_key, client_nonce):
    return prf_block(token_key, MAC_LABEL + client_nonce)


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def find_local(root, name):
    for element in root.iter():
        if local_name(element.tag) == name:
            return element
    return None


def find_all_local(root, name):
    return [element for element in root.iter() if local_name(element.tag) == name]


def soap_part(body, name):
    """The raw content of the first element `name` of the envelope, by text search (the client
    inserts AuthData unescaped, so the envelope need not be well-formed XML)."""
    match = re.search(r"<(?:[\w.-]+:)?%s(?:\s[^>]*)?>(.*?)</(?:[\w.-]+:)?%s>" % (name, name),
                      body, re.S)
    return None if match is None else match.group(1)


def envelope(auth_data, provisioning_xml, response_xml):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsd="%s" xmlns:xsi="%s">'
             % (NS_SOAP, NS_XSD, NS_XSI),
             '<soapenv:Body><ServiceReply xmlns="%s">' % NS_SERVICE]
    if auth_data is not None:
        parts.append("<AuthData>%s</AuthData>" % auth_data)
    if provisioning_xml is not None:
        parts.append("<ProvisioningData>%s</ProvisioningData>"
                     % b64(provisioning_xml.encode("utf-8")))
    if response_xml is not None:
        parts.append("<Response>%s</Response>" % b64(response_xml.encode("utf-8")))
    parts.append("</ServiceReply></soapenv:Body></soapenv:Envelope>")
    return "".join(parts)


def soap_fault(text):
    return ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s">'
            "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode>"
            "<faultstring>%s</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>"
            % (NS_SOAP, text))


class Settings:
    def __init__(self, args):
        self.state_dir = args.state_dir
        self.behaviour = args.behaviour
        self.delay = args.delay
        self.key_id = args.key_id
        self.serial = args.serial
        self.expiry_days = args.expiry_days
        self.activation_code = args.activation_code
        self.add_pin, self.pin_type = parse_pin_mode(args.pin_mode)
        self.digits = args.digits
        self.interval = args.interval
        self.rsa_bits = args.rsa_bits
        self.hello_status = None
        self.finished_status = None
        if self.behaviour.startswith("status:"):
            self.hello_status = self.behaviour[len("status:"):]
        elif self.behaviour.startswith("finished-status:"):
            self.finished_status = self.behaviour[len("finished-status:"):]
        elif self.behaviour not in SIMPLE_BEHAVIOURS:
            raise SystemExit("unknown behaviour %r" % self.behaviour)


def parse_pin_mode(text):
    if text == "none":
        return None, None
    fields = text.split(",")
    if len(fields) > 2 or not all(re.fullmatch(r"-?\d+", f) for f in fields):
        raise SystemExit("--pin-mode takes none, ADDPIN or ADDPIN,PINTYPE")
    return int(fields[0]), (int(fields[1]) if len(fields) == 2 else None)


class Provisioner:
    """The server's protocol state: one RSA key, sessions by SessionID, issued tokens."""

    def __init__(self, settings):
        self.settings = settings
        self.lock = threading.Lock()
        self.key = rsa.generate_private_key(public_exponent=SERVER_KEY_EXPONENT,
                                            key_size=settings.rsa_bits)
        self.sessions = {}
        self.serial_counter = 0

    # ---- shared pieces -------------------------------------------------------------------

    def provisioning_data(self):
        fields = [("Nickname", "Oracle token"), ("UserFirstName", "Test"),
                  ("UserLastName", "User"),
                  ("TOOLBAR_SITEURL1", "https://one.example.test/"),
                  ("TOOLBAR_SITEURL2", "https://two.example.test/"),
                  ("TOOLBAR_SITEURL3", ""),
                  ("TOOLBAR_SITEFILE_URL", "https://sites.example.test/list.xml"),
                  ("TOOLBAR_TOKEN_ICON_URL", "https://icon.example.test/icon.png"),
                  ("DeviceSerialNumber", "DEV-0001"),
                  ("DeviceClassGUID", "{00000000-0000-0000-0000-000000000000}")]
        if self.settings.add_pin is not None:
            fields.append(("AddPIN", str(self.settings.add_pin)))
        if self.settings.pin_type is not None:
            fields.append(("PinType", str(self.settings.pin_type)))
        body = "".join("<%s>%s</%s>" % (name, value, name) for name, value in fields)
        return '<?xml version="1.0"?><ProvisioningData>%s</ProvisioningData>' % body, fields

    def reply(self, auth_data, response_xml, final=False):
        behaviour = self.settings.behaviour
        provisioning_xml, _ = self.provisioning_data()
        if behaviour == "no-authdata":
            auth_data = None
        elif behaviour == "empty-authdata":
            auth_data = ""
        if behaviour == "empty-response":
            response_xml = ""
        if final and behaviour == "no-final-provisioning-data":
            provisioning_xml = None
        return envelope(auth_data, provisioning_xml, response_xml)

    # ---- pass 1 -> 2 ---------------------------------------------------------------------

    def server_hello_status(self, session_id, status):
        return ('<?xml version="1.0" encoding="UTF-8"?><ServerHello xmlns="%s" Version="%s" '
                'SessionID="%s" Status="%s"></ServerHello>'
                % (NS_CTKIP, PROTOCOL_VERSION, session_id, status))

    def client_hello(self, message, auth_data, authorization, client_provisioning):
        session_id = secrets.token_hex(8)
        if self.settings.hello_status is not None:
            return self.reply(auth_data, self.server_hello_status(session_id,
                                                                  self.settings.hello_status))
        try:
            root = ElementTree.fromstring(message)
            if local_name(root.tag) != "ClientHello":
                raise ProtocolError("MalformedRequest", "first message is %s" % root.tag)
            if root.get("Version") != PROTOCOL_VERSION:
                raise ProtocolError("UnsupportedVersion",
                                    "ClientHello Version %r" % root.get("Version"))
            offered = {}
            for list_name in ("SupportedKeyTypes", "SupportedEncryptionAlgorithms",
                              "SupportedMACAlgorithms"):
                holder = find_local(root, list_name)
                offered[list_name] = [] if holder is None else [
                    (a.text or "").strip() for a in find_all_local(holder, "Algorithm")]
            if not any(a.endswith("#ct-kip-prf-aes") for a in offered["SupportedMACAlgorithms"]):
                raise ProtocolError("NoSupportedMACAlgorithms", "offered %r" % offered)
            if not offered["SupportedKeyTypes"]:
                raise ProtocolError("NoSupportedKeyTypes", "offered %r" % offered)
            if not offered["SupportedEncryptionAlgorithms"]:
                raise ProtocolError("NoSupportedEncryptionAlgorithms", "offered %r" % offered)
            self.check_activation(auth_data, authorization)
        except ElementTree.ParseError as error:
            self.note_error("ClientHello is not well-formed XML: %s" % error)
            return self.reply(auth_data, self.server_hello_status(session_id, "MalformedRequest"))
        except ProtocolError as error:
            self.note_error("ClientHello refused (%s): %s" % (error.status, error))
            return self.reply(auth_data, self.server_hello_status(session_id, error.status))

        server_nonce = secrets.token_bytes(NONCE_BYTES)
        extension_data = b"" if self.settings.behaviour == "no-extensions" \
            else secrets.token_bytes(12)
        new_auth = "srv-" + secrets.token_hex(8)
        numbers = self.key.public_key().public_numbers()
        modulus = int_bytes(numbers.n)
        if self.settings.behaviour == "modulus-leading-zero":
            modulus = b"\0" + modulus
        with self.lock:
            self.sessions[session_id] = {
                "server_nonce": server_nonce,
                "extension_data": b64(extension_data),
                "auth_data": new_auth,
                "activation_code": auth_data,
                "client_provisioning": client_provisioning,
            }
        key_type = offered["SupportedKeyTypes"][0]
        encryption = offered["SupportedEncryptionAlgorithms"][0]
        mac_algorithm = next(a for a in offered["SupportedMACAlgorithms"]
                             if a.endswith("#ct-kip-prf-aes"))
        hello = "".join([
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<ServerHello xmlns="%s" xmlns:ds="%s" xmlns:xsi="%s" Version="%s" SessionID="%s" '
            'Status="Continue">' % (NS_CTKIP, NS_DSIG, NS_XSI, PROTOCOL_VERSION, session_id),
            "<KeyType>%s</KeyType>" % key_type,
            "<EncryptionAlgorithm>%s</EncryptionAlgorithm>" % encryption,
            "<MacAlgorithm>%s</MacAlgorithm>" % mac_algorithm,
            "<EncryptionKey><ds:KeyValue><ds:RSAKeyValue>",
            "<ds:Modulus>%s</ds:Modulus>" % b64(modulus),
            "<ds:Exponent>%s</ds:Exponent>" % b64(int_bytes(numbers.e)),
            "</ds:RSAKeyValue></ds:KeyValue></EncryptionKey>",
            "<Payload><Nonce>%s</Nonce></Payload>" % b64(server_nonce),
            "" if not extension_data else
            '<Extensions><Extension xsi:type="ServerInfoType" Critical="true">'
            "<Data>%s</Data></Extension></Extensions>" % b64(extension_data),
            "</ServerHello>"])
        return self.reply(new_auth, hello)

    def check_activation(self, auth_data, authorization):
        if authorization != auth_data:
            raise ProtocolError("AccessDenied", "Authorization header %r differs from AuthData %r"
                                % (authorization, auth_data))
        expected = self.settings.activation_code
        if expected is None and self.settings.behaviour != "refuse-activation":
            return
        if auth_data != expected:
            raise ProtocolError("AccessDenied", "activation code %r refused" % auth_data)

    # ---- pass 3 -> 4 ---------------------------------------------------------------------

    def server_finished_status(self, session_id, status):
        return ('<?xml version="1.0" encoding="UTF-8"?><ServerFinished xmlns="%s" Version="%s" '
                'SessionID="%s" Status="%s"></ServerFinished>'
                % (NS_CTKIP, PROTOCOL_VERSION, session_id, status))

    def client_nonce(self, message, auth_data, authorization):
        session_id = ""
        try:
            root = ElementTree.fromstring(message)
            session_id = root.get("SessionID", "")
            with self.lock:
                session = self.sessions.pop(session_id, None)
            if session is None:
                raise ProtocolError("Abort", "unknown SessionID %r" % session_id)
            if root.get("Version") != PROTOCOL_VERSION:
                raise ProtocolError("UnsupportedVersion", "ClientNonce Version %r"
                                    % root.get("Version"))
            if auth_data != session["auth_data"] or authorization != session["auth_data"]:
                raise ProtocolError("AccessDenied", "second request carries AuthData %r and "
                                    "Authorization %r, not the server's %r"
                                    % (auth_data, authorization, session["auth_data"]))
            data = find_local(root, "Data")
            echoed = "" if data is None or data.text is None else data.text.strip()
            if echoed != session["extension_data"]:
                raise ProtocolError("Abort", "extension data %r not echoed (got %r)"
                                    % (session["extension_data"], echoed))
            encrypted = find_local(root, "EncryptedNonce")
            if encrypted is None or not encrypted.text:
                raise ProtocolError("MalformedRequest", "no EncryptedNonce")
            try:
                client_nonce = self.key.decrypt(
                    unb64(encrypted.text),
                    padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()),
                                 algorithm=hashes.SHA1(), label=None))
            except ValueError as error:
                raise ProtocolError("Abort", "client nonce does not decrypt: %s" % error)
            if len(client_nonce) != NONCE_BYTES:
                raise ProtocolError("Abort", "client nonce of %d bytes" % len(client_nonce))
        except ElementTree.ParseError as error:
            self.note_error("ClientNonce is not well-formed XML: %s" % error)
            return self.reply(auth_data, self.server_finished_status(session_id,
                                                                     "MalformedRequest"))
        except ProtocolError as error:
            self.note_error("ClientNonce refused (%s): %s" % (error.status, error))
            return self.reply(auth_data, self.server_finished_status(session_id, error.status))

        if self.settings.finished_status is not None:
            return self.reply(session["auth_data"], self.server_finished_status(
                session_id, self.settings.finished_status))
        return self.reply(session["auth_data"],
                          self.issue(session_id, session, client_nonce), final=True)

    def next_serial(self):
        chosen = self.settings.key_id or self.settings.serial
        if self.settings.behaviour == "reissue":
            return chosen or REISSUE_SERIAL
        if chosen:
            return chosen
        with self.lock:
            self.serial_counter += 1
            counter = self.serial_counter
        return "%0*d" % (SERIAL_DIGITS, (secrets.randbelow(10 ** 8) * 10000 + counter)
                         % 10 ** SERIAL_DIGITS)

    def expiry_text(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        if self.settings.behaviour == "short-expiry":
            return (now + SHORT_EXPIRY).strftime("%Y-%m-%dT%H:%M:%SZ")
        return (now + datetime.timedelta(days=self.settings.expiry_days)).strftime("%Y-%m-%d")

    def issue(self, session_id, session, client_nonce):
        behaviour = self.settings.behaviour
        modulus = int_bytes(self.key.public_key().public_numbers().n)
        token_key = derive_token_key(client_nonce, modulus, session["server_nonce"],
                                     rfc_order=(behaviour == "rfc-order"))
        mac = token_mac(token_key, client_nonce)
        if behaviour == "bad-mac":
            mac = mac[:-1] + bytes([mac[-1] ^ 0x01])
        elif behaviour == "short-mac":
            mac = mac[:-1]
        key_id = self.next_serial()
        token_id = self.settings.serial or key_id
        expiry = self.expiry_text()
        interval = self.settings.interval
        mode = '<Time TimeInterval="%d"/>' % interval if interval else "<Event/>"
        mac_uri = NS_CTKIP + "#ct-kip-prf-aes"
        finished = "".join([
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<ServerFinished xmlns="%s" xmlns:xsi="%s" Version="%s" SessionID="%s" '
            'Status="Success">' % (NS_CTKIP, NS_XSI, PROTOCOL_VERSION, session_id),
            "<TokenID>%s</TokenID>" % b64(token_id.encode("utf-8")),
            "<KeyID>%s</KeyID>" % b64(key_id.encode("utf-8")),
            "<KeyExpiryDate>%s</KeyExpiryDate>" % expiry,
            "<ServiceID>Oracle provisioning service</ServiceID>",
            "<UserID>oracle-user</UserID>",
            '<Extensions><Extension xsi:type="OTPKeyConfigurationDataType" Critical="true">',
            "<OTPFormat>Decimal</OTPFormat>",
            "<OTPLength>%d</OTPLength>" % self.settings.digits,
            "<OTPMode>%s</OTPMode>" % mode,
            "</Extension></Extensions>",
            '<Mac MacAlgorithm="%s">%s</Mac>' % (mac_uri, b64(mac)),
            "</ServerFinished>"])
        _, provisioning_fields = self.provisioning_data()
        record = {"serial": key_id, "ktoken": token_key.hex()}
        record.update(issued_attributes(session_id, token_id, key_id, expiry, self.settings,
                                        provisioning_fields, session["auth_data"], mac,
                                        behaviour))
        record["client_version"] = session["client_provisioning"].get("Version", "")
        record["client_manufacturer"] = session["client_provisioning"].get("Manufacturer", "")
        self.record_token(record)
        return finished

    # ---- files ---------------------------------------------------------------------------

    def record_token(self, record):
        with self.lock:
            with open(os.path.join(self.settings.state_dir, "ktoken"), "w") as handle:
                handle.write(record["ktoken"] + "\n")
            with open(os.path.join(self.settings.state_dir, "tokens.jsonl"), "a",
                      encoding="utf-8") as handle:
                handle.write(json.dumps(record, sort_keys=True) + "\n")

    def record_headers(self, lines):
        with self.lock:
            with open(os.path.join(self.settings.state_dir, "headers"), "a",
                      encoding="utf-8") as handle:
                handle.write("".join(line + "\n" for line in lines) + "\n")

    def check_headers(self, items):
        names = [name for name, _ in items]
        for name in CLIENT_HEADER_ORDER:
            if names.count(name) != 1:
                self.note_error("header %s appears %d times" % (name, names.count(name)))
                return
        positions = [names.index(name) for name in CLIENT_HEADER_ORDER]
        if positions != sorted(positions):
            self.note_error("client headers in the order %r"
                            % [n for n in names if n in CLIENT_HEADER_ORDER])
        values = dict(items)
        if values["Accept"] != CLIENT_ACCEPT:
            self.note_error("Accept is %r" % values["Accept"])
        if values["Content-Type"] != CLIENT_CONTENT_TYPE:
            self.note_error("Content-Type is %r" % values["Content-Type"])

    def note_error(self, text):
        with self.lock:
            with open(os.path.join(self.settings.state_dir, "errors"), "a",
                      encoding="utf-8") as handle:
                handle.write(text.replace("\n", " ") + "\n")

    # ---- dispatch ------------------------------------------------------------------------

    def answer(self, body, authorization, soap_action=None):
        """The reply body for one request body, or raises ProtocolError for a request that is
        not a CT-KIP SOAP request at all."""
        auth_data = soap_part(body, "AuthData")
        request = soap_part(body, "Request")
        if auth_data is None or request is None:
            raise ProtocolError("MalformedRequest", "no AuthData or Request in the envelope")
        client_provisioning = {}
        provisioning = soap_part(body, "ProvisioningData")
        try:
            document = unb64(provisioning or "").decode("utf-8")
            root = ElementTree.fromstring(document)
            if root.tag != "ProvisioningData":
                raise ValueError("root element %s" % root.tag)
            for child in root:
                client_provisioning[child.tag] = child.text or ""
        except (ValueError, ElementTree.ParseError) as error:
            self.note_error("the client's ProvisioningData is not base64 of a ProvisioningData "
                            "document: %s" % error)
        try:
            message = unb64(request).decode("utf-8")
        except ValueError as error:
            raise ProtocolError("MalformedRequest", "Request is not base64 UTF-8: %s" % error)
        if re.search(r"<(?:[\w.-]+:)?ClientHello[\s>]", message):
            if soap_action is not None and soap_action != "StartService":
                self.note_error("ClientHello sent with SOAPAction %r" % soap_action)
            return self.client_hello(message, auth_data, authorization, client_provisioning)
        if re.search(r"<(?:[\w.-]+:)?ClientNonce[\s>]", message):
            if soap_action is not None and soap_action != "ServerFinished":
                self.note_error("ClientNonce sent with SOAPAction %r" % soap_action)
            return self.client_nonce(message, auth_data, authorization)
        raise ProtocolError("MalformedRequest", "unknown message %r" % message[:80])


def issued_attributes(session_id, token_id, key_id, expiry, settings, provisioning_fields,
                      auth_data, mac, behaviour):
    attributes = {
        "session_id": session_id,
        "token_id": token_id,
        "key_id": key_id,
        "key_expiry_date": expiry,
        "service_id": "Oracle provisioning service",
        "user_id": "oracle-user",
        "otp_format": "Decimal",
        "otp_length": settings.digits,
        "time_interval": settings.interval,
        "auth_data": auth_data,
        "mac": mac.hex(),
        "behaviour": behaviour,
    }
    for name, value in provisioning_fields:
        attributes[name] = value
    return attributes


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CtkipOracle/1.0"

    def log_message(self, fmt, *args):
        sys.stderr.write("ctkip_server: " + (fmt % args) + "\n")

    def do_POST(self):
        provisioner = self.server.provisioner
        settings = provisioner.settings
        items = [(name, header_text(value)) for name, value in self.headers.items()]
        provisioner.record_headers(["%s: %s" % item for item in items])
        provisioner.check_headers(items)
        length_text = self.headers.get("Content-Length", "")
        if not length_text.isdigit() or int(length_text) > MAX_BODY_BYTES:
            provisioner.note_error("bad Content-Length %r" % length_text)
            self.send_plain(411, "Content-Length required")
            return
        body = self.rfile.read(int(length_text))
        if len(body) != int(length_text):
            provisioner.note_error("body shorter than its Content-Length")
            self.close_connection = True
            return
        behaviour = settings.behaviour
        if behaviour == "silent":
            # Keep the connection open and never answer; the server thread is a daemon.
            while True:
                time.sleep(3600)
        if behaviour == "drop":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if settings.delay > 0:
            time.sleep(settings.delay)
        if behaviour == "not-soap":
            self.send_plain(200, "this is not a CT-KIP server")
            return
        if behaviour == "http-error":
            self.send_body(500, soap_fault("internal error"), "text/xml; charset=utf-8")
            return
        try:
            text = body.decode("utf-8")
            reply = provisioner.answer(text, header_text(self.headers.get("Authorization", "")),
                                       self.headers.get("SOAPAction"))
        except (UnicodeDecodeError, ProtocolError) as error:
            provisioner.note_error("request refused: %s" % error)
            self.send_body(400, soap_fault("malformed request"), "text/xml; charset=utf-8")
            return
        self.send_body(200, reply, "text/xml; charset=utf-8")

    def send_plain(self, code, text):
        self.send_body(code, text, "text/plain; charset=utf-8")

    def send_body(self, code, text, content_type):
        data = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, provisioner, tls_context):
        self.provisioner = provisioner
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        connection, address = self.socket.accept()
        if self.tls_context is not None:
            # The handshake runs in the request's own thread, so a client that never
            # completes it cannot hold up the others.
            connection = self.tls_context.wrap_socket(connection, server_side=True,
                                                      do_handshake_on_connect=False)
        return connection, address

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError) as error:
                sys.stderr.write("ctkip_server: TLS handshake failed: %s\n" % error)
                return
        super().finish_request(request, client_address)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="CT-KIP four-pass test server")
    parser.add_argument("state_dir")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--behaviour", default="normal")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--key-id")
    parser.add_argument("--serial")
    parser.add_argument("--expiry-days", type=int, default=DEFAULT_EXPIRY_DAYS)
    parser.add_argument("--activation-code")
    parser.add_argument("--pin-mode", default="none")
    parser.add_argument("--digits", type=int, default=DEFAULT_DIGITS)
    parser.add_argument("--interval", type=int, default=DEFAULT_INTERVAL)
    parser.add_argument("--rsa-bits", type=int, default=DEFAULT_SERVER_KEY_BITS)
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    settings = Settings(args)
    os.makedirs(settings.state_dir, exist_ok=True)
    tls_context = None
    if args.tls:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.tls[0], args.tls[1])
    server = Server(Provisioner(settings), tls_context)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main(sys.argv[1:])
