#!/usr/bin/python3
"""Checks of the second implementation against outside facts: the Python cryptography
package's own CBC and CTR modes, and the worked cases of the format's description."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

import tkn_crypto_oracle as ref  # noqa: E402


def cbc_last_block(key, iv, data):
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return (enc.update(data) + enc.finalize())[-16:]


class OracleSelfTest(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(31)

    def rand(self, n):
        return bytes(self.rng.randrange(256) for _ in range(n))

    def test_single_update_mac_is_cbc_last_block_with_zero_padding(self):
        for n in (1, 15, 16, 17, 31, 32, 64, 80, 100):
            key, iv, data = self.rand(16), self.rand(16), self.rand(n)
            padded = data + bytes(-n % 16)
            self.assertEqual(ref.cbc_mac(key, iv, data), cbc_last_block(key, iv, padded), n)

    def test_pieces_over_a_block_match_one_update(self):
        # Updates that each complete a block keep every byte: 20 then 30 equals 50 at once.
        key, iv, data = self.rand(16), self.rand(16), self.rand(50)
        self.assertEqual(ref.cbc_mac(key, iv, data[:20], data[20:]), ref.cbc_mac(key, iv, data))

    def test_twenty_then_ten_drops_the_pending_bytes(self):
        key, iv, data = self.rand(16), self.rand(16), self.rand(30)
        got = ref.cbc_mac(key, iv, data[:20], data[20:])
        # The block after the first 16 bytes is the 10 new bytes and four zeros.
        expected = cbc_last_block(key, iv, data[:16] + data[20:] + bytes(6))
        self.assertEqual(got, expected)
        self.assertNotEqual(got, ref.cbc_mac(key, iv, data))

    def test_counter_mode_matches_the_package_and_carries(self):
        key = self.rand(16)
        counter = bytes(13) + b"\x00\xff\xff"
        for n in (1, 16, 20, 33, 64):
            data = self.rand(n)
            enc = Cipher(algorithms.AES(key), modes.CTR(counter)).encryptor()
            out, after = ref.ctr_transform(key, data, counter)
            self.assertEqual(out, enc.update(data) + enc.finalize())
            self.assertEqual(int.from_bytes(after, "big") - int.from_bytes(counter, "big"), n // 16)
        self.assertEqual(ref.counter_increment(counter)[13:], b"\x01\x00\x00")
        self.assertEqual(ref.counter_increment(b"\xff" * 16), bytes(16))

    def test_base64_capacity_rules(self):
        data = self.rand(16)
        self.assertEqual(len(ref.base64_encode(data, 100)), 24)
        self.assertTrue(ref.base64_encode(data, 100).endswith(b"=="))
        self.assertEqual(len(ref.base64_encode(data, 23)), 20)
        text = ref.base64_encode(data, 24)
        self.assertEqual(ref.base64_decode(text, 16), data)
        self.assertEqual(ref.base64_decode(text[:23], 16), data[:15])
        self.assertEqual(ref.base64_decode(text, 10), data[:10])

    def test_scramble_is_its_own_inverse_and_swaps_halves(self):
        mask = 0x5A5A0F0F
        block = self.rand(72)
        once = ref.scramble_words(block, mask)
        self.assertEqual(ref.scramble_words(once, mask), block)
        zero = ref.scramble_words(bytes(72), mask)[:4]
        for i in range(0, 72, 4):
            x = block[i:i + 4]
            swapped = x[2:] + x[:2]
            self.assertEqual(once[i:i + 4], bytes(a ^ b for a, b in zip(swapped, zero)))

    def test_element_lines_skip_containers_and_mac_elements(self):
        tree = [([b"TKNHeader"], b""), ([b"TKNHeader", b"Version"], b"0"),
                ([b"TKNHeader", b"BatchAttributes"], b""),
                ([b"TKNHeader", b"BatchAttributes", b"KeyMAC"], b"x"),
                ([b"TKNHeader", b"BatchAttributes", b"MACData"], b"y"),
                ([b"TKNHeader", b"HeaderMAC"], b"z")]
        self.assertEqual(ref.element_lines(tree, skip_mac=True),
                         [b"TKNHeader.Version 0\n", b"TKNHeader.BatchAttributes.MACData y\n"])
        self.assertEqual(len(ref.element_lines(tree)), 4)

    def test_secret_round_trip_and_origin_default(self):
        secret = self.rand(16)
        text = ref.encrypt_secret(secret, b"", b"", b"Origin1", b"Dest1", b"Batch")
        self.assertEqual(len(text), 24)
        self.assertEqual(ref.decrypt_secret(text, b"Origin1", b"Dest1", b"", b"", b"Batch"), secret)
        self.assertNotEqual(ref.decrypt_secret(text, b"other", b"", b"Origin1", b"Dest1", b"Batch"), secret)


if __name__ == "__main__":
    unittest.main()
