#!/usr/bin/python3
"""Self-test of the CT-KIP test server: a small client of its own, written from RFC 4758 and
the system's description of its client, runs the four-pass exchange against the server over
HTTPS and checks every behaviour the server offers.

The client derives K_TOKEN and the MAC itself (AES-CMAC from Python's cryptography, checked
here against the SP 800-38B example first) and compares them with what the server wrote.
"""

import base64
import datetime
import http.client
import json
import os
import re
import secrets
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

from cryptography.hazmat.primitives import cmac, hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import algorithms

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_test_certificate  # noqa: E402
SERVER = os.path.join(HERE, "ctkip_server.py")
PYTHON = "/usr/bin/python3"
START_TIMEOUT = 30
HTTP_TIMEOUT = 20
SILENT_TIMEOUT = 2

NS_CTKIP = "urn:x-self-test:ct-kip:2005-11"
NS_CTKIP_12 = "urn:x-self-test:ct-kip:2005-12"
NS_WST = "urn:x-self-test:otps-wst"
NS_XENC = "http://www.w3.org/2001/04/xmlenc#"
NS_XSD = "http://www.w3.org/2001/XMLSchema"
NS_XSI = "http://www.w3.org/2001/XMLSchema-instance"
NS_DSIG = "http://www.w3.org/2000/09/xmldsig#"
NS_SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
NS_SERVICE = "urn:x-self-test:ct-kip-service"


def b64(data):
    return base64.b64encode(data).decode("ascii")


def element_text(xml, name, occurrence=1):
    """The client's reading rule: content of the occurrence-th '<name' up to '</name>'."""
    position = -1
    for _ in range(occurrence):
        position = xml.find("<" + name, position + 1)
        if position < 0:
            return ""
    start = xml.find(">", position)
    if start < 0:
        return ""
    end = xml.find("</" + name + ">", start + 1)
    return "" if end < 0 else xml[start + 1:end]


def attribute(xml, element, name):
    position = xml.find("<" + element)
    if position < 0:
        return ""
    tag = xml[position:xml.find(">", position)]
    key = tag.find(" " + name + "=")
    if key < 0:
        return ""
    start = key + len(name) + 3
    end = tag.find('"', start)
    return "" if end < 0 else tag[start:end]


def prf(key, data):
    mac = cmac.CMAC(algorithms.AES(key[:16]))
    mac.update(data + (1).to_bytes(4, "big"))
    return mac.finalize()


def make_certificate(folder):
    return make_test_certificate.make_certificate(os.path.join(folder, "cert.pem"),
                                                  os.path.join(folder, "key.pem"))


class Exchange:
    """The client side, as the system's client builds its messages."""

    def __init__(self, port, cafile, activation_code):
        self.port = port
        self.cafile = cafile
        self.auth = activation_code
        self.client_nonce = secrets.token_bytes(16)
        self.header_log = []

    def post(self, action, message):
        provisioning = ('<?xml version="1.0"?><ProvisioningData><Version>5.0.3.712</Version>'
                        "<Manufacturer>Self test</Manufacturer><FormFactor></FormFactor>"
                        "</ProvisioningData>")
        body = ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s" '
                'xmlns:xsd="%s" xmlns:xsi="%s"><soapenv:Body><ClientRequest xmlns="%s">'
                "<AuthData >%s</AuthData><ProvisioningData>%s</ProvisioningData>"
                "<Request>%s</Request></ClientRequest></soapenv:Body></soapenv:Envelope>"
                % (NS_SOAP, NS_XSD, NS_XSI, NS_SERVICE, self.auth,
                   b64(provisioning.encode()), b64(message.encode())))
        context = ssl.create_default_context(cafile=self.cafile)
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=HTTP_TIMEOUT,
                                                 context=context)
        try:
            connection.putrequest("POST", "/ctkip", skip_accept_encoding=True)
            for name, value in (("Accept", "application/soap+xml, application/dime, "
                                 "multipart/related, text/*"),
                                ("Authorization", self.auth),
                                ("Content-Type", "application/vnd.otps.ct-kip"),
                                ("SOAPAction", action),
                                ("Content-Length", str(len(body.encode())))):
                connection.putheader(name, value.encode("utf-8"))
            connection.endheaders(body.encode())
            response = connection.getresponse()
            return response.status, response.read().decode()
        finally:
            connection.close()

    def unwrap(self, reply):
        """(AuthData, decoded Response) as the client's SOAP reader takes them."""
        auth = element_text(reply, "AuthData")
        response = element_text(reply, "Response")
        decoded = base64.b64decode(response).decode() if response else ""
        return auth, decoded

    def hello(self):
        algorithm = '<Algorithm xsi:type="xsd:anyURI">%s</Algorithm>'
        message = ('<ClientHello xmlns="%s" xmlns:xsd="%s" xmlns:xsi="%s" Version="1.0">'
                   '<SupportedKeyTypes xmlns="">%s</SupportedKeyTypes>'
                   '<SupportedEncryptionAlgorithms xmlns="">%s</SupportedEncryptionAlgorithms>'
                   '<SupportedMACAlgorithms xmlns="">%s</SupportedMACAlgorithms></ClientHello>'
                   % (NS_CTKIP, NS_XSD, NS_XSI, algorithm % (NS_WST + "#Tavolix-AES"),
                      algorithm % (NS_XENC + "rsa-1_5"),
                      algorithm % (NS_CTKIP + "#ct-kip-prf-aes")))
        return self.post("StartService", message)

    def nonce(self, server_hello):
        self.session_id = attribute(server_hello, "ServerHello", "SessionID")
        self.server_nonce = base64.b64decode(element_text(server_hello, "Nonce"))
        key_text = element_text(server_hello, "EncryptionKey")
        self.modulus = base64.b64decode(element_text(key_text, "ds:Modulus")).lstrip(b"\0")
        exponent = base64.b64decode(element_text(key_text, "ds:Exponent"))
        public = rsa.RSAPublicNumbers(int.from_bytes(exponent, "big"),
                                      int.from_bytes(self.modulus, "big")).public_key()
        encrypted = public.encrypt(self.client_nonce,
                                   padding.OAEP(mgf=padding.MGF1(hashes.SHA1()),
                                                algorithm=hashes.SHA1(), label=None))
        data = element_text(element_text(element_text(server_hello, "Extensions"),
                                         "Extension"), "Data")
        message = ('<?xml version="1.0" encoding="UTF-8"?><ClientNonce xmlns="%s" Version="%s" '
                   'SessionID="%s"><EncryptedNonce xmlns="">%s</EncryptedNonce>'
                   '<Extensions xmlns="" xmlns:ds="%s" xmlns:xsi="%s"><Extension xmlns="" '
                   'xmlns:ct-kip="%s" xmlns:ds="%s" xmlns:xsi="%s"><Data>%s</Data></Extension>'
                   "</Extensions></ClientNonce>"
                   % (NS_CTKIP, attribute(server_hello, "ServerHello", "Version"),
                      self.session_id, b64(encrypted), NS_DSIG, NS_XSI, NS_CTKIP_12, NS_DSIG,
                      NS_XSI, data))
        return self.post("ServerFinished", message)

    def token_key(self):
        return prf(self.client_nonce, self.modulus + b"Key generation" + self.server_nonce)

    def expected_mac(self):
        return prf(self.token_key(), b"MAC 2 Computation" + self.client_nonce)


class ServerProcess:
    def __init__(self, state_dir, cert, key, *options):
        self.process = subprocess.Popen(
            [PYTHON, SERVER, state_dir, "--tls", cert, key] + list(options),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("PORT "):
            self.stop()
            raise AssertionError("server did not announce its port: %r" % line)
        self.port = int(line.split()[1])

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="ctkip-oracle-")
        cls.cert, cls.key = make_certificate(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, *options):
        self.state = tempfile.mkdtemp(dir=self.folder)
        server = ServerProcess(self.state, self.cert, self.key, *options)
        self.addCleanup(server.stop)
        return server

    def exchange(self, server, code="activate-me"):
        return Exchange(server.port, self.cert, code)

    def read_tokens(self):
        path = os.path.join(self.state, "tokens.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as handle:
            return [json.loads(line) for line in handle]

    def run_normal(self, *options, code="activate-me"):
        """Runs both passes; returns the client, the ServerFinished text and its AuthData."""
        server = self.start(*options)
        client = self.exchange(server, code)
        status, reply = client.hello()
        self.assertEqual(status, 200)
        auth, hello = client.unwrap(reply)
        self.assertEqual(attribute(hello, "ServerHello", "Status"), "Continue")
        self.assertNotEqual(auth, "")
        client.auth = auth
        status, reply = client.nonce(hello)
        self.assertEqual(status, 200)
        final_auth, finished = client.unwrap(reply)
        return client, finished, final_auth

    def test_cmac_matches_the_published_example(self):
        # SP 800-38B, AES-128, example 2 (one block).
        key = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
        message = bytes.fromhex("6bc1bee22e409f96e93d7e117393172a")
        mac = cmac.CMAC(algorithms.AES(key))
        mac.update(message)
        self.assertEqual(mac.finalize().hex(), "070a16b46b4d4144f79bdd9dd04a287c")

    def test_normal_exchange_issues_a_token_whose_mac_the_client_accepts(self):
        client, finished, _ = self.run_normal("--key-id", "SN-1234", "--digits", "6",
                                              "--interval", "30", "--pin-mode", "0,1")
        self.assertEqual(attribute(finished, "ServerFinished", "Status"), "Success")
        self.assertEqual(attribute(finished, "ServerFinished", "SessionID"), client.session_id)
        self.assertEqual(base64.b64decode(element_text(finished, "KeyID")), b"SN-1234")
        self.assertEqual(element_text(finished, "OTPLength"), "6")
        self.assertEqual(attribute(element_text(finished, "OTPMode"), "Time", "TimeInterval"),
                         "30")
        self.assertTrue(attribute(finished, "Mac", "MacAlgorithm").endswith("#ct-kip-prf-aes"))
        self.assertEqual(base64.b64decode(element_text(finished, "Mac")), client.expected_mac())
        with open(os.path.join(self.state, "ktoken")) as handle:
            self.assertEqual(handle.read().strip(), client.token_key().hex())
        tokens = self.read_tokens()
        self.assertEqual(len(tokens), 1)
        self.assertEqual(tokens[0]["serial"], "SN-1234")
        self.assertEqual(tokens[0]["ktoken"], client.token_key().hex())
        self.assertEqual(tokens[0]["AddPIN"], "0")
        self.assertEqual(tokens[0]["PinType"], "1")
        expiry = element_text(finished, "KeyExpiryDate")
        self.assertEqual(tokens[0]["key_expiry_date"], expiry)
        expected = (datetime.datetime.now(datetime.timezone.utc).date()
                    + datetime.timedelta(days=365))
        self.assertLessEqual(abs((datetime.date.fromisoformat(expiry) - expected).days), 1)
        self.assertFalse(os.path.exists(os.path.join(self.state, "errors")))

    def test_a_2048_bit_server_key(self):
        client, finished, _ = self.run_normal("--rsa-bits", "2048")
        self.assertEqual(len(client.modulus), 256)
        self.assertEqual(base64.b64decode(element_text(finished, "Mac")), client.expected_mac())

    def test_headers_are_recorded_per_request(self):
        self.run_normal()
        with open(os.path.join(self.state, "headers")) as handle:
            blocks = [b for b in handle.read().split("\n\n") if b.strip()]
        self.assertEqual(len(blocks), 2)
        self.assertIn("SOAPAction: StartService", blocks[0].splitlines())
        self.assertIn("SOAPAction: ServerFinished", blocks[1].splitlines())
        self.assertIn("Authorization: activate-me", blocks[0].splitlines())
        self.assertNotIn("Authorization: activate-me", blocks[1].splitlines())

    def test_provisioning_data_and_event_mode(self):
        server = self.start("--interval", "0")
        client = self.exchange(server)
        _, reply = client.hello()
        provisioning = base64.b64decode(element_text(reply, "ProvisioningData")).decode()
        self.assertEqual(element_text(provisioning, "Nickname"), "Oracle token")
        self.assertEqual(element_text(provisioning, "AddPIN"), "")
        client.auth, hello = client.unwrap(reply)
        _, reply = client.nonce(hello)
        _, finished = client.unwrap(reply)
        self.assertEqual(attribute(element_text(finished, "OTPMode"), "Time", "TimeInterval"),
                         "")
        self.assertEqual(self.read_tokens()[0]["time_interval"], 0)

    def test_second_request_with_the_activation_code_instead_of_the_new_auth_is_refused(self):
        server = self.start()
        client = self.exchange(server)
        _, reply = client.hello()
        _, hello = client.unwrap(reply)  # keeps the activation code, a client fault
        _, reply = client.nonce(hello)
        _, finished = client.unwrap(reply)
        self.assertEqual(attribute(finished, "ServerFinished", "Status"), "AccessDenied")
        self.assertEqual(self.read_tokens(), [])
        self.assertTrue(os.path.exists(os.path.join(self.state, "errors")))

    def test_unechoed_extension_data_is_refused(self):
        server = self.start()
        client = self.exchange(server)
        _, reply = client.hello()
        client.auth, hello = client.unwrap(reply)
        hello = re.sub(r"<Data>[^<]*</Data>", "<Data></Data>", hello)
        _, reply = client.nonce(hello)
        _, finished = client.unwrap(reply)
        self.assertEqual(attribute(finished, "ServerFinished", "Status"), "Abort")

    def test_mac_behaviours(self):
        cases = [("bad-mac", 16), ("short-mac", 15), ("rfc-order", 16)]
        for behaviour, length in cases:
            with self.subTest(behaviour=behaviour):
                client, finished, _ = self.run_normal("--behaviour", behaviour)
                mac = base64.b64decode(element_text(finished, "Mac"))
                self.assertEqual(len(mac), length)
                self.assertNotEqual(mac, client.expected_mac())
                if behaviour == "rfc-order":
                    key = prf(client.client_nonce,
                              b"Key generation" + client.modulus + client.server_nonce)
                    self.assertEqual(mac, prf(key, b"MAC 2 Computation" + client.client_nonce))

    def test_reply_shape_behaviours(self):
        for behaviour in ("no-authdata", "empty-response", "not-soap", "http-error"):
            with self.subTest(behaviour=behaviour):
                server = self.start("--behaviour", behaviour)
                status, reply = self.exchange(server).hello()
                auth, response = Exchange.unwrap(None, reply)
                self.assertEqual(status, 500 if behaviour == "http-error" else 200)
                # The client ends the exchange when either is missing.
                self.assertEqual(response == "", behaviour != "no-authdata")
                self.assertEqual(auth == "", behaviour != "empty-response")

    def test_variant_servers_still_issue_a_token_the_client_accepts(self):
        for behaviour in ("no-extensions", "modulus-leading-zero", "no-final-provisioning-data"):
            with self.subTest(behaviour=behaviour):
                client, finished, _ = self.run_normal("--behaviour", behaviour)
                self.assertEqual(attribute(finished, "ServerFinished", "Status"), "Success")
                self.assertEqual(base64.b64decode(element_text(finished, "Mac")),
                                 client.expected_mac())
                self.assertFalse(os.path.exists(os.path.join(self.state, "errors")))
                tokens = self.read_tokens()
                self.assertEqual(tokens[0]["ktoken"], client.token_key().hex())
                self.assertEqual(tokens[0]["client_version"], "5.0.3.712")
                self.assertEqual(tokens[0]["client_manufacturer"], "Self test")

    def test_final_reply_without_provisioning_data(self):
        server = self.start("--behaviour", "no-final-provisioning-data")
        client = self.exchange(server)
        _, reply = client.hello()
        self.assertNotEqual(element_text(reply, "ProvisioningData"), "")
        client.auth, hello = client.unwrap(reply)
        _, reply = client.nonce(hello)
        self.assertEqual(reply.find("<ProvisioningData"), -1)

    def test_empty_authdata(self):
        server = self.start("--behaviour", "empty-authdata")
        _, reply = self.exchange(server).hello()
        auth, response = Exchange.unwrap(None, reply)
        self.assertIn("<AuthData></AuthData>", reply)
        self.assertEqual(auth, "")
        self.assertNotEqual(response, "")

    def test_client_header_faults_are_noted(self):
        server = self.start()
        client = self.exchange(server)
        original = client.post
        client.post = lambda action, message: original("Wrong", message)
        client.hello()
        with open(os.path.join(self.state, "errors")) as handle:
            self.assertIn("SOAPAction 'Wrong'", handle.read())

    def test_status_behaviours(self):
        server = self.start("--behaviour", "status:UnsupportedVersion")
        _, reply = self.exchange(server).hello()
        _, hello = Exchange.unwrap(None, reply)
        self.assertEqual(attribute(hello, "ServerHello", "Status"), "UnsupportedVersion")
        self.assertEqual(element_text(hello, "Nonce"), "")
        _, finished, _ = self.run_normal("--behaviour", "finished-status:Abort")
        self.assertEqual(attribute(finished, "ServerFinished", "Status"), "Abort")
        self.assertEqual(self.read_tokens(), [])

    def test_activation_code(self):
        for options, code, accepted in (
                (("--activation-code", "12345678"), "12345678", True),
                (("--activation-code", "12345678"), "87654321", False),
                (("--activation-code", "caf\u00e9-\u20ac1"), "caf\u00e9-\u20ac1", True),
                (("--behaviour", "refuse-activation", "--activation-code", "1"), "1", True),
                (("--behaviour", "refuse-activation", "--activation-code", "1"), "2", False)):
            with self.subTest(options=options, code=code):
                server = self.start(*options)
                _, reply = self.exchange(server, code).hello()
                _, hello = Exchange.unwrap(None, reply)
                self.assertEqual(attribute(hello, "ServerHello", "Status"),
                                 "Continue" if accepted else "AccessDenied")

    def test_short_expiry_and_reissue(self):
        _, finished, _ = self.run_normal("--behaviour", "short-expiry")
        expiry = datetime.datetime.strptime(element_text(finished, "KeyExpiryDate"),
                                            "%Y-%m-%dT%H:%M:%SZ")
        left = expiry - datetime.datetime.utcnow()
        self.assertTrue(datetime.timedelta(0) < left <= datetime.timedelta(days=1))
        serials = []
        server = self.start("--behaviour", "reissue")
        for _ in range(2):
            client = self.exchange(server)
            _, reply = client.hello()
            client.auth, hello = client.unwrap(reply)
            _, reply = client.nonce(hello)
            _, finished = client.unwrap(reply)
            serials.append(base64.b64decode(element_text(finished, "KeyID")))
        self.assertEqual(serials[0], serials[1])
        tokens = self.read_tokens()
        self.assertEqual(len(tokens), 2)
        self.assertNotEqual(tokens[0]["ktoken"], tokens[1]["ktoken"])

    def test_fresh_serials_without_reissue(self):
        server = self.start()
        serials = set()
        for _ in range(2):
            client = self.exchange(server)
            _, reply = client.hello()
            client.auth, hello = client.unwrap(reply)
            _, reply = client.nonce(hello)
            _, finished = client.unwrap(reply)
            serials.add(base64.b64decode(element_text(finished, "KeyID")))
        self.assertEqual(len(serials), 2)

    def test_silent_and_drop(self):
        server = self.start("--behaviour", "silent")
        client = self.exchange(server)
        client_timeout = SILENT_TIMEOUT
        context = ssl.create_default_context(cafile=self.cert)
        with socket.create_connection(("127.0.0.1", server.port), timeout=client_timeout) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                tls.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi")
                with self.assertRaises(socket.timeout):
                    tls.recv(1)
        server = self.start("--behaviour", "drop")
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.exchange(server).hello()
        with open(os.path.join(self.state, "headers")) as handle:
            self.assertIn("SOAPAction: StartService", handle.read())
        del client

    def test_delay(self):
        server = self.start("--delay", "1")
        started = time.monotonic()
        status, _ = self.exchange(server).hello()
        self.assertEqual(status, 200)
        self.assertGreaterEqual(time.monotonic() - started, 1.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
