#!/usr/bin/python3
"""The whole-file model's own checks against the examples the format's description gives."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tkn_file_model as model  # noqa: E402


class Layout(unittest.TestCase):
    def test_six_line_header_example(self):
        text = model.serialize([([b"TKNHeader"], b""), ([b"TKNHeader", b"Version"], b"0"),
                                ([b"TKNHeader", b"BatchAttributes"], b""),
                                ([b"TKNHeader", b"BatchAttributes", b"Nickname"], b"1")])
        self.assertEqual(text.split(b"\n")[:-1], [
            b"    <TKNHeader>",
            b"        <Version>0</Version>",
            b"        <BatchAttributes>",
            b"            <Nickname>1</Nickname>",
            b"        </BatchAttributes>",
            b"    </TKNHeader>"])

    def test_empty_trailer(self):
        self.assertEqual(model.serialize([([b"TKNTrailer"], b"")]), b"    <TKNTrailer>\n    </TKNTrailer>\n")

    def test_entities(self):
        self.assertEqual(model.escape(b"a<b>&"), b"a&gtb&lt&amp")
        self.assertEqual(model.unescape(b"a &amp b"), b"a & b")
        self.assertEqual(model.unescape(b"a &amp; b"), b"a &; b")
        self.assertEqual(model.unescape(b"&#65"), b"A")
        self.assertEqual(model.unescape(b"x&"), b"")

    def test_text_keeps_blanks_and_parents_have_none(self):
        els = model.parse_elements(b"<A> x </A>")
        self.assertEqual(els, [([b"A"], b" x ")])
        els = model.parse_elements(b"<A>\n  <B>1</B>\n</A>")
        self.assertEqual(els, [([b"A"], b""), ([b"A", b"B"], b"1")])


class Numbers(unittest.TestCase):
    def els(self, text):
        return [([b"TKN", b"X"], text)]

    def test_decimal(self):
        for text, value in ((b"abc", 0), (b"-1", -1), (b" 12x", 12), (b"1234567890123", 0)):
            self.assertEqual(model.read_int(self.els(text), b"TKN.X"), value, text)
        self.assertEqual(model.read_int([], b"TKN.X"), -1)

    def test_hexadecimal(self):
        for text, value in ((b"0000000A", 10), (b"1000000B", 0x1000000B), (b"xyz", -1), (b"", -1)):
            self.assertEqual(model.read_hex(self.els(text), b"TKN.X"), value, text)


class Compact(unittest.TestCase):
    def test_checksum_low_byte_first(self):
        digits = bytes(range(36))
        line = model.line_text(digits)
        total = sum(line[i + 1] * 256 + line[i] for i in range(0, 72, 2)) % 65536
        self.assertEqual(line[72:76], b"%02X%02X" % (total & 0xFF, total >> 8))
        self.assertEqual(len(line), 77)

    def test_interval_table(self):
        self.assertEqual(model.INTERVALS[15], 45)
        self.assertEqual(model.INTERVALS[0], 60)


if __name__ == "__main__":
    unittest.main()
