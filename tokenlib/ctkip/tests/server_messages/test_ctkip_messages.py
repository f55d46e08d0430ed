#!/usr/bin/python3
"""Self-test of the CT-KIP server-message module: what it writes is well-formed XML whose
elements sit in the namespaces CT-KIP gives them, and its model of the client's reading
gives back what the writer put in wherever no quirk of the search intervenes."""

import base64
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ctkip_messages as m  # noqa: E402


def q(ns, name):
    return "{%s}%s" % (ns, name)


class Writers(unittest.TestCase):
    def test_server_hello_is_namespaced_xml(self):
        text = m.server_hello(modulus=m.MODULUS, nonce=m.NONCE, extension_data="d", mac=m.MAC)
        root = ET.fromstring(text.encode())
        self.assertEqual(root.tag, q(m.NS_CTKIP_11, "ServerHello"))
        self.assertEqual(root.find(q(m.NS_CTKIP_11, "KeyType")).text, m.KEY_TYPE)
        modulus = root.find(".//" + q(m.NS_DSIG, "Modulus")).text
        self.assertEqual(base64.b64decode(modulus), m.MODULUS)
        self.assertEqual(root.find(".//" + q(m.NS_CTKIP_11, "Data")).text, "d")

    def test_server_finished_is_namespaced_xml(self):
        root = ET.fromstring(m.server_finished(wrap=64).encode())
        self.assertEqual(root.tag, q(m.NS_CTKIP_11, "ServerFinished"))
        self.assertEqual(root.find(".//" + q(m.NS_CTKIP_11, "Time")).get("TimeInterval"), "60")
        key_id = root.find(q(m.NS_CTKIP_11, "KeyID")).text
        self.assertEqual(base64.b64decode(key_id), b"000123456789")

    def test_wrapped_base64_lines(self):
        text = m.b64(bytes(200), wrap=76)
        self.assertTrue(all(len(line) <= 76 for line in text.split("\n")))
        self.assertEqual(base64.b64decode(text), bytes(200))

    def test_provisioning_document(self):
        doc = m.provisioning_data(m.FULL_PROVISIONING)
        root = ET.fromstring(doc.encode())
        self.assertEqual([c.tag for c in root], [n for n, _ in m.FULL_PROVISIONING])


class Readings(unittest.TestCase):
    def test_hello_reads_back(self):
        r = m.read_server_hello(m.server_hello(modulus=m.MODULUS, nonce=m.NONCE,
                                               extension_data="abc", wrap=76))
        self.assertEqual(r["keyTypes"], ["Tavolix-AES"])
        self.assertEqual(r["encryptionAlgorithms"], ["rsa-1_5"])
        self.assertEqual(r["macAlgorithms"], ["ct-kip-prf-aes"])
        self.assertEqual((r["modulus"], r["nonce"]), (m.MODULUS, m.NONCE))
        self.assertEqual(r["extensionData"], ["abc"])
        self.assertEqual(r["mac"], b"")  # MacAlgorithm comes before Mac

    def test_finished_reads_back(self):
        r = m.read_server_finished(m.server_finished(mac=m.MAC))
        self.assertEqual((r["keyId"], r["otpLength"], r["timeInterval"]), ("000123456789", 6, 60))
        self.assertEqual((r["mac"], r["macAlgorithm"]), (m.MAC, m.MAC_ALGORITHM))

    def test_element_rules(self):
        doc = "<a><b>1</b><b>2</b></a>"
        self.assertEqual([m.element_text(doc, "b", n) for n in (0, 1, 2, 3, -1)],
                         ["", "1", "2", "", ""])
        self.assertEqual(m.attribute("<t  x=\"1\">", "t", 1, "x"), "1")
        self.assertEqual(m.attribute("<t x='1'>", "t", 1, "x"), "")
        self.assertEqual(m.attribute("<t x = \"1\">", "t", 1, "x"), "")

    def test_leading_integer(self):
        for text, value in [("6", 6), (" -7x", -7), ("x", 0), ("", 0), ("2147483648", 0),
                            ("-2147483648", -2**31), ("+3", 3)]:
            self.assertEqual(m.leading_integer(text), value, text)

    def test_pin_usage_table(self):
        self.assertEqual(m.pin_usage(0, -1), (1, 0, 1))
        self.assertEqual(m.pin_usage(1, 5), (1, 1, 0))
        self.assertEqual(m.pin_usage(2, 0), (1, 1, 0))
        self.assertEqual(m.pin_usage(2, 5), (0, 0, 0))
        self.assertEqual(m.pin_usage(0, 1), (0, 0, 0))


if __name__ == "__main__":
    unittest.main()
