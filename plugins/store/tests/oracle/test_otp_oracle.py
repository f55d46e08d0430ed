#!/usr/bin/python3
"""Self-test of the token-code model: the description's own examples and the
properties every correct engine has (run by compare.py before it compares, or
alone: /usr/bin/python3 test_otp_oracle.py)."""

import calendar
import os
import random
import sys
import time
import unittest

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import otp_oracle as otp  # noqa: E402

KEY = bytes.fromhex("00112233445566778899aabbccddeeff")
SERIAL = "000123456789"


def aes(key, block):
    """AES-128 through the public API, apart from the model's own path."""
    return Cipher(algorithms.AES(bytes(key)), modes.ECB()).encryptor().update(bytes(block))


def words(block16):
    return ["%08d" % (int.from_bytes(block16[4 * i:4 * i + 4], "big") % 10**8) for i in range(4)]


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def utc(y, mo, d, h=0, mi=0, s=0):
    return calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))


def context(alg=1, mode=0, digits=8, interval=60, tds=0, ads=0, key=KEY, serial=SERIAL,
            when=None):
    ctx = otp.OtpContext()
    assert otp.otp_init(ctx) == 0
    assert otp.otp_set_serial(ctx, serial) == 0
    assert otp.otp_set_algorithm(ctx, alg) == 0
    assert otp.otp_set_digits(ctx, digits) == 0
    assert otp.otp_set_interval(ctx, interval) == 0
    assert otp.otp_set_mode(ctx, mode) == 0
    assert otp.otp_set_time_derived_seed(ctx, tds) == 0
    assert otp.otp_set_app_derived_seed(ctx, ads) == 0
    assert otp.otp_set_key(ctx, key, 8 * len(key)) == 0
    if when is not None:
        set_time(ctx, when, interval)
    return ctx


def set_time(ctx, seconds, interval):
    date = otp.date_from_seconds(seconds)
    assert otp.otp_date_round_down(date, interval) == 0
    assert otp.otp_set_time(ctx, date) == 0


def code(ctx, offset):
    rc, c = otp.otp_get_code(ctx, offset)
    assert rc == 0, "status %d at offset %d" % (rc, offset)
    return c


def fresh_current(seconds, **kw):
    return code(context(when=seconds, **kw), 0)


def boundary_times(rng, count):
    """Times close to hour, day, month and year boundaries, 1970..2199."""
    out = []
    for _ in range(count):
        y = rng.randint(1970, 2199)
        m = rng.choice((1, rng.randint(1, 12)))
        d = rng.choice((1, rng.randint(1, 28)))
        h = rng.choice((0, rng.randint(0, 23)))
        out.append(max(0, utc(y, m, d, h) + rng.randint(-7200, 7200)))
    return out


class Calendar(unittest.TestCase):
    def test_date_from_seconds_agrees_with_the_c_library(self):
        rng = random.Random(11)
        for t in [0, 59, 86399, 951782400, 4107542400, 7258118399] + \
                [rng.randint(0, 7258118399) for _ in range(3000)]:
            g = time.gmtime(t)
            d = otp.date_from_seconds(t)
            self.assertEqual((d.year, d.month, d.day, d.hour, d.minute, d.second, d.hundredths),
                             (g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec, 0))
            self.assertEqual(d.weekday, (g.tm_wday + 1) % 7)   # Sunday 0
            self.assertEqual(d.yday, g.tm_yday)
            self.assertEqual(otp.TknDateToTime64(d), (0, t))

    def test_time_before_1970_is_refused_and_cannot_be_broken_down(self):
        d = otp.date_from_seconds(-1)
        self.assertEqual((d.year, d.month, d.day, d.hour, d.minute, d.second), (1900, 1, 1, 0, 0, 0))
        self.assertEqual(otp.TknDateToTime64(d), (otp.OTP_E_DATE_TO_TIME, -1))
        self.assertEqual(otp.TknDateToTicks(d), (otp.OTP_E_DATE_TO_TIME, -1))

    def test_ticks_count_from_1986(self):
        self.assertEqual(otp.TknDateToTicks(otp.date_from_seconds(504921600)), (0, 0))
        self.assertEqual(otp.TknDateToTicks(otp.date_from_seconds(504921629)), (0, 0))
        self.assertEqual(otp.TknDateToTicks(otp.date_from_seconds(504921630)), (0, 1))
        self.assertEqual(otp.TknDateToTicks(otp.date_from_seconds(0)), (0, -16830720))

    def test_round_down_examples(self):
        d = otp.date_from_seconds(utc(2020, 5, 6, 12, 0, 59))
        self.assertEqual(otp.otp_date_round_down(d, 30), 0)
        self.assertEqual(d, otp.date_from_seconds(utc(2020, 5, 6, 12, 0, 30)))
        d = otp.date_from_seconds(utc(2020, 5, 6, 0, 3, 59))
        self.assertEqual(otp.otp_date_round_down(d, 240), 0)
        self.assertEqual(d, otp.date_from_seconds(utc(2020, 5, 6)))

    def test_round_down_refuses_what_it_cannot_round(self):
        for step in (0, -30):
            d = otp.date_from_seconds(1000)
            self.assertEqual(otp.otp_date_round_down(d, step), -2)
            self.assertEqual(d, otp.date_from_seconds(1000))
        self.assertEqual(otp.otp_date_round_down(None, 30), -2)
        d = otp.date_from_seconds(-5)
        self.assertEqual(otp.otp_date_round_down(d, 30), -2)

    def test_bcd(self):
        d = otp.date_from_seconds(utc(2013, 7, 4, 10, 5, 9))
        self.assertEqual(otp.otp_date_to_bcd(d, 7), (0, bytes.fromhex("20130704100509")))
        self.assertEqual(otp.otp_date_to_bcd(d, 12), (0, bytes.fromhex("2013070410050900")))
        self.assertEqual(otp.otp_date_to_bcd(d, 1)[0], -6)
        self.assertEqual(otp.otp_date_to_bcd(None, 7)[0], -2)
        self.assertEqual(otp.otp_date_to_bcd(d, 7, out=False)[0], -4)
        self.assertEqual([otp.otp_bcd_byte(v) for v in (0, 42, 99, 100, 199, 255, 256, 9999)],
                         [0x00, 0x42, 0x99, 0x00, 0x99, 0x55, 0xFF, 0xFF])

    def test_add_and_diff(self):
        d = otp.date_from_seconds(504921600)
        self.assertEqual(otp.otp_date_add(d, -1), 0)
        self.assertEqual(d, otp.date_from_seconds(utc(1985, 12, 31, 23, 59, 59)))
        a, b = otp.date_from_seconds(utc(2100, 3, 1)), otp.date_from_seconds(utc(2100, 2, 28))
        self.assertEqual(otp.otp_date_diff(a, b), (0, 86400))   # 2100 is not a leap year
        self.assertEqual(otp.otp_date_diff(None, b)[0], -2)

    def test_compare_uses_day_of_year_not_month_and_day(self):
        a = otp.date_from_seconds(utc(2021, 3, 1))
        b = a.copy()
        b.month, b.day = 7, 9
        self.assertEqual(otp.otp_date_compare(a, b), (0, 0))
        self.assertLess(otp.otp_date_compare(a, otp.date_from_seconds(utc(2021, 3, 2)))[1], 0)
        self.assertEqual(otp.otp_date_compare(None, b)[0], -2)


class Setters(unittest.TestCase):
    def test_serial_packing(self):
        ctx = otp.OtpContext()
        otp.otp_init(ctx)
        for text, packed in (("123", "00000123"), ("ABCDEF1234", "cdef1234"),
                             ("00012345", "00012345"), ("", "00000000"),
                             ("xyz-12ab", "000012ab"), ("abcdefABCDEF", "efabcdef")):
            self.assertEqual(otp.otp_set_serial(ctx, text), 0)
            self.assertEqual(ctx.packed_serial.hex(), packed, text)
        otp.otp_set_serial(ctx, "ABCDEF1234")
        self.assertEqual(ctx.serial_text, "CDEF1234")
        otp.otp_set_serial(ctx, "123")
        self.assertEqual(ctx.serial_text, "00000123")

    def test_refusals_leave_the_context_unchanged(self):
        cases = [
            (otp.otp_set_algorithm, (2,), -2), (otp.otp_set_algorithm, (-1,), -2),
            (otp.otp_set_mode, (4,), -13), (otp.otp_set_mode, (-1,), -13),
            (otp.otp_set_digits, (3,), -10), (otp.otp_set_digits, (9,), -10),
            (otp.otp_set_digits, (-1,), -10),
            (otp.otp_set_interval, (9,), -11), (otp.otp_set_interval, (86401,), -11),
            (otp.otp_set_interval, (-60,), -11),
            (otp.otp_set_key, (bytes(16), 63), -12), (otp.otp_set_key, (bytes(17), 136), -12),
            (otp.otp_set_key, (None, 128), -15),
            (otp.otp_set_serial, (None,), -16), (otp.otp_set_time, (None,), -20),
        ]
        for fn, args, status in cases:
            ctx = context(when=utc(2022, 1, 1))
            code(ctx, 0)
            snapshot = {k: (v.copy() if isinstance(v, (list, otp.TknDateTime)) else v)
                        for k, v in vars(ctx).items()}
            self.assertEqual(fn(ctx, *args), status, (fn.__name__, args))
            self.assertEqual(vars(ctx), snapshot, fn.__name__)
        self.assertEqual(otp.otp_init(None), -8)
        self.assertEqual(otp.otp_get_code(None, 0)[0], -8)
        self.assertEqual(otp.otp_get_code(context(when=0), 0, out=False)[0], -17)

    def test_short_keys_fill_the_first_bytes(self):
        ctx = context()
        self.assertEqual(otp.otp_set_key(ctx, bytes(range(1, 10)), 72), 0)
        self.assertEqual(ctx.key, bytes(range(1, 10)) + KEY[9:])
        self.assertEqual(ctx.key_bits, 72)


class TimeBased(unittest.TestCase):
    def cases(self):
        """(keyword arguments of a context) for every algorithm, mode and flag."""
        rng = random.Random(5)
        out = []
        for interval in (30, 60, 90, 420, 3600, 86400):
            for digits in (4, 5, 6, 7, 8):
                out.append(dict(alg=0, mode=rng.randint(0, 3), digits=digits, interval=interval,
                                key=rng.randbytes(rng.randint(8, 16))))
        for mode in range(4):
            for tds in (0, 1):
                for ads in (0, 1):
                    for interval in (10, 60, 420, 1200, 3600, 86400):
                        out.append(dict(alg=1, mode=mode, tds=tds, ads=ads, interval=interval,
                                        digits=rng.randint(4, 8), key=rng.randbytes(16)))
        return out

    def test_next_equals_current_one_interval_later(self):
        rng = random.Random(7)
        for kw in self.cases():
            for t in boundary_times(rng, 4) + [rng.randint(0, 7258118399)]:
                ctx = context(when=t, **kw)
                now, nxt = code(ctx, 0), code(ctx, 1)
                self.assertEqual(now, fresh_current(t, **kw), (kw, t))
                self.assertEqual(nxt, fresh_current(t + kw["interval"], **kw), (kw, t))

    def test_every_offset_of_a_walk_equals_a_fresh_current_code(self):
        # The window only keeps codes; whatever it hands out must be what a fresh
        # context computes for that time, across blocks that straddle an hour.
        rng = random.Random(8)
        for kw in self.cases():
            t = boundary_times(rng, 1)[0]
            ctx = context(when=t, **kw)
            walk = [0, 1, 2, -1, 3, 5, 4, -3, 140, 141, 142, 143, -142, -143, 300, 1, 0]
            for k in walk:
                self.assertEqual(code(ctx, k), fresh_current(t + k * kw["interval"], **kw),
                                 (kw, t, k))

    def test_four_codes_of_one_block_are_the_words_of_one_aes_output(self):
        rng = random.Random(9)
        for tds in (0, 1):
            for ads in (0, 1):
                for _ in range(20):
                    key, interval = rng.randbytes(16), rng.choice((30, 60, 300, 900))
                    t = rng.randint(0, 7258118399)
                    start = t - t % (4 * interval)
                    g = time.gmtime(start)
                    serial = bytes.fromhex("23456789")
                    work = aes(key, b"\xbb" * 8 + serial + b"\xff" * 4) if ads else key
                    if tds:
                        yy = bytes((bcd(g.tm_year // 100), bcd(g.tm_year % 100)))
                        tail = serial + b"\xbb" * 4
                        work = aes(work, yy + b"\xaa" * 6 + tail)
                        work = aes(work, yy + bytes((bcd(g.tm_mon),)) + b"\xaa" * 5 + tail)
                        work = aes(work, yy + bytes((bcd(g.tm_mon), bcd(g.tm_mday))) + b"\xaa" * 4 + tail)
                        work = aes(work, yy + bytes((bcd(g.tm_mon), bcd(g.tm_mday), bcd(g.tm_hour)))
                                   + b"\xaa" * 3 + tail)
                    block = bytes(bcd(v) for v in (g.tm_year // 100, g.tm_year % 100, g.tm_mon,
                                                   g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec)) \
                        + b"\x00" + serial + b"\xbb" * 4
                    expected = words(aes(work, block))
                    ctx = context(alg=1, mode=0, tds=tds, ads=ads, interval=interval, key=key,
                                  when=start)
                    self.assertEqual([code(ctx, i) for i in range(4)], expected)
                    # Asked from the last interval of the block, the same four codes.
                    ctx = context(alg=1, mode=0, tds=tds, ads=ads, interval=interval, key=key,
                                  when=start + 3 * interval)
                    self.assertEqual([code(ctx, i) for i in (-3, -2, -1, 0)], expected)

    def test_example_block_of_ten_o_three(self):
        # Interval 60 at 10:03:30: code 3 of the 10:00 block, then code 0 of the 10:04 block.
        t = utc(2024, 6, 1, 10, 3, 30)
        ctx = context(when=t)
        first = [code(context(when=utc(2024, 6, 1, 10, 0)), i) for i in range(4)]
        second = [code(context(when=utc(2024, 6, 1, 10, 4)), i) for i in range(4)]
        self.assertEqual(code(ctx, 0), first[3])
        self.assertEqual(code(ctx, 1), second[0])

    def test_mode_1_without_time_derived_seed_gives_one_code_for_every_time(self):
        rng = random.Random(10)
        codes = {fresh_current(rng.randint(0, 7258118399), alg=1, mode=1, interval=60)
                 for _ in range(20)}
        self.assertEqual(len(codes), 1)
        block = b"\xaa" * 7 + b"\x00" + bytes.fromhex("23456789") + bytes(4)
        self.assertEqual(codes, {words(aes(KEY, block))[0]})

    def test_modes_2_and_3_put_the_extension_value_into_the_block(self):
        t = utc(2030, 1, 2, 3, 4)
        g = time.gmtime(t - t % 240)
        head = bytes(bcd(v) for v in (g.tm_year // 100, g.tm_year % 100, g.tm_mon, g.tm_mday,
                                      g.tm_hour, g.tm_min, g.tm_sec))
        block = head + b"\x00" + bytes.fromhex("23456789") + bytes(4)
        for mode in (2, 3):
            ctx = context(alg=1, mode=mode, when=t - t % 240)
            self.assertEqual([code(ctx, i) for i in range(4)], words(aes(KEY, block)))

    def test_reused_context_equals_fresh_across_hour_day_month_year(self):
        # One context, its time set again and again, must give what a fresh one gives;
        # the derived keys are remade only from the first date part that changed.
        points = [utc(2019, 12, 31, 23, 58), utc(2019, 12, 31, 23, 59), utc(2020, 1, 1, 0, 0),
                  utc(2020, 1, 1, 0, 1), utc(2020, 1, 1, 1, 0), utc(2020, 1, 2, 1, 0),
                  utc(2020, 2, 2, 1, 0), utc(2021, 2, 2, 1, 0), utc(2020, 2, 29, 23, 59),
                  utc(2020, 3, 1, 0, 0), utc(2020, 3, 5, 10, 0), utc(2020, 4, 5, 10, 0),
                  utc(2021, 4, 5, 10, 0), utc(2021, 4, 6, 10, 0), utc(2100, 2, 28, 23, 59),
                  utc(2100, 3, 1, 0, 0), utc(2199, 12, 31, 23, 59), utc(1970, 1, 1, 0, 0)]
        rng = random.Random(12)
        points += boundary_times(rng, 40)
        for mode in range(4):
            for ads in (0, 1):
                for interval in (60, 420, 3600):
                    kw = dict(alg=1, mode=mode, tds=1, ads=ads, interval=interval)
                    reused = context(**kw)
                    for t in points:
                        set_time(reused, t, interval)
                        fresh = context(when=t, **kw)
                        self.assertEqual((code(reused, 0), code(reused, 1)),
                                         (code(fresh, 0), code(fresh, 1)), (kw, t))

    def test_crossing_an_hour_remakes_only_the_hour_key(self):
        calls = []
        real = otp.aes128_encrypt
        otp.aes128_encrypt = lambda k, b: calls.append(b) or real(k, b)
        try:
            ctx = context(tds=1, when=utc(2020, 5, 5, 10, 58))
            code(ctx, 0)
            calls.clear()
            set_time(ctx, utc(2020, 5, 5, 11, 2), 60)
            code(ctx, 0)
            self.assertEqual(len(calls), 2)           # hour key, then the code block
            calls.clear()
            set_time(ctx, utc(2021, 1, 1, 0, 0), 60)
            code(ctx, 0)
            self.assertEqual(len(calls), 5)           # year, month, day, hour, code block
        finally:
            otp.aes128_encrypt = real

    def test_time_before_1970_fails(self):
        ctx = context(alg=1, when=0)
        self.assertEqual(otp.otp_get_code(ctx, -1), (otp.OTP_E_COMPUTE, None))
        ctx = context(alg=0, when=0)
        self.assertEqual(otp.otp_get_code(ctx, -1), (otp.OTP_E_COMPUTE, None))


class Legacy(unittest.TestCase):
    def test_permutation_rotates_the_leading_nibbles(self):
        d = 0x0123456789ABCDEF
        self.assertEqual(otp._permute(d, 0x4000000000000000), 0x123456789ABCDEF0)
        # nibble 1 = 1: the 60-bit field of nibbles 0..14 turns left by one bit
        self.assertEqual(otp._permute(d, 0x0100000000000000), 0x02468ACF13579BCF)
        self.assertEqual(otp._permute(0x8000000000000001, 0x0100000000000000), 0x0000000000000011)
        # nibble 15 = 15: nibble 0 alone (4 bits) turns by 15 mod 4 = 3
        self.assertEqual(otp._permute(0x1000000000000000, 0x000000000000000F), 0x8000000000000000)

    def test_equal_top_bit_step(self):
        # ror(0x80) = 0x40, - 1 = 0x3F, ror = 0x9F, - 1 = 0x9E
        self.assertEqual(otp._EQUAL_STEP[0x80], 0x9E)
        self.assertEqual(otp._SWAP_STEP[0xFF], 101)      # (100 - 255) mod 256
        self.assertEqual(otp._SWAP_STEP[100], 0)

    def test_hash_gives_sixteen_decimal_digits(self):
        rng = random.Random(3)
        for _ in range(200):
            h = otp.otp_legacy_hash(rng.randbytes(8), rng.randint(-2**31, 2**31 - 1))
            self.assertEqual(len(h), 16)
            self.assertTrue(h.isdigit())
        self.assertEqual(otp.otp_legacy_hash(bytes(8), -1), otp.otp_legacy_hash(bytes(8), 2**32 - 1))

    def test_six_digits_interval_60_covers_two_minutes(self):
        key = bytes(range(8))
        t = 504921600 + 4 * 30 * 1000           # a computation starts at tick 4000
        h = otp.otp_legacy_hash(key, 4000)
        ctx = context(alg=0, digits=6, interval=60, key=key, when=t)
        self.assertEqual(code(ctx, 0), h[0:6])
        self.assertEqual(code(ctx, 1), h[6:12])
        self.assertEqual(code(ctx, 2), otp.otp_legacy_hash(key, 4004)[0:6])
        ctx = context(alg=0, digits=4, interval=60, key=key, when=t)
        self.assertEqual([code(ctx, i) for i in range(4)], [h[0:4], h[4:8], h[8:12], h[12:16]])

    def test_only_the_first_eight_key_bytes_count(self):
        t = utc(2001, 2, 3, 4, 5)
        a = fresh_current(t, alg=0, key=bytes(range(8)) + b"\x01")
        b = fresh_current(t, alg=0, key=bytes(range(8)) + b"\x02")
        self.assertEqual(a, b)

    def test_before_1986_the_computation_starts_at_or_before_the_tick(self):
        key = bytes(range(8))
        t = 504921600 - 30 * 3                  # tick -3; 5 digits, interval 30: 3 codes per computation
        ctx = context(alg=0, digits=5, interval=30, key=key, when=t)
        h = otp.otp_legacy_hash(key, -3)
        self.assertEqual([code(ctx, i) for i in range(3)], [h[0:5], h[5:10], h[10:15]])
        ctx = context(alg=0, digits=5, interval=30, key=key, when=t + 30)
        self.assertEqual(code(ctx, -1), h[0:5])

    def test_intervals_the_legacy_algorithm_cannot_count_are_refused_at_code_time(self):
        for interval in (10, 29, 45, 100):
            ctx = context(alg=0, interval=interval, when=utc(2020, 1, 1))
            self.assertEqual(otp.otp_get_code(ctx, 0), (otp.OTP_E_INTERVAL, None))

    def test_window_keeps_codes_of_a_computation_that_began_before_1970(self):
        # Interval 210 (7 ticks), 4 digits: 4 codes, 28 ticks per computation. The
        # first tick of 1970 is the fourth code of a computation that began 21 ticks
        # earlier, so offset -1 comes back with offset 0 and is kept in the window,
        # while computing it alone fails (its time lies before 1970).
        kw = dict(alg=0, digits=4, interval=210, when=0)
        ctx = context(**kw)
        code(ctx, 0)
        self.assertEqual(otp.otp_get_code(ctx, -1)[0], 0)
        self.assertEqual(otp.otp_get_code(context(**kw), -1), (otp.OTP_E_COMPUTE, None))
        # Mode 1 never reads the window.
        ctx = context(mode=1, **kw)
        code(ctx, 0)
        self.assertEqual(otp.otp_get_code(ctx, -1), (otp.OTP_E_COMPUTE, None))


class Window(unittest.TestCase):
    def test_moves_by_whole_half_windows(self):
        ctx = context(alg=1, when=utc(2020, 1, 1))
        otp.otp_window_store(ctx, 141, "1")
        self.assertEqual((ctx.window_base, ctx.window_count), (0, 1))
        otp.otp_window_store(ctx, 142, "2")                         # one step up
        self.assertEqual((ctx.window_base, ctx.window_count), (142, 2))
        self.assertEqual(otp.otp_window_lookup(ctx, 141), "1")
        otp.otp_window_store(ctx, 709, "3")                         # three steps at once
        self.assertEqual((ctx.window_base, ctx.window_count), (568, 1))
        otp.otp_window_store(ctx, 566, "4")
        self.assertEqual((ctx.window_base, ctx.window_count), (568, 2))
        otp.otp_window_store(ctx, 425, "5")                         # one step back
        self.assertEqual((ctx.window_base, ctx.window_count), (426, 2))
        self.assertEqual([otp.otp_window_lookup(ctx, o) for o in (425, 566, 709)],
                         ["5", "4", None])
        otp.otp_set_interval(ctx, 30)                               # a setter empties it
        self.assertEqual((ctx.window_base, ctx.window_count), (426, 0))
        self.assertIsNone(otp.otp_window_lookup(ctx, 425))


class Event(unittest.TestCase):
    def level_keys(self, key, serial, counter):
        keys = {8: key}
        for b in range(7, 0, -1):
            masked = counter & ((0xFFFFFFFF << (4 * b)) & 0xFFFFFFFF)
            block = b"\xcc\x60\x01\x01" + masked.to_bytes(4, "big") + serial + bytes(4)
            keys[b] = aes(keys[b + 1], block)
        return keys

    def test_four_codes_of_one_block_are_the_words_of_one_aes_output(self):
        rng = random.Random(4)
        serial = bytes.fromhex("23456789")
        for mode in range(4):
            for _ in range(25):
                key = rng.randbytes(16)
                base = rng.randint(0, 2**30) * 4
                block = bytes((0xCD if mode else 0xCC,)) + b"\x60\x01\x01" \
                    + base.to_bytes(4, "big") + serial + bytes(4)
                expected = words(aes(self.level_keys(key, serial, base)[1], block))
                ctx = context(alg=3, mode=mode, key=key)
                self.assertEqual([code(ctx, base + i) for i in range(4)], expected)

    def test_counter_5_is_code_1_of_block_4(self):
        ctx = context(alg=3)
        serial = bytes.fromhex("23456789")
        block = b"\xcc\x60\x01\x01" + (4).to_bytes(4, "big") + serial + bytes(4)
        self.assertEqual(code(ctx, 5), words(aes(self.level_keys(KEY, serial, 5)[1], block))[1])

    def test_changed_levels(self):
        self.assertEqual(otp.otp_changed_levels(0x10), 0b1)
        self.assertEqual(otp.otp_changed_levels(0x100), 0b11)
        self.assertEqual(otp.otp_changed_levels(0x5), 0)
        self.assertEqual(otp.otp_changed_levels(0), 0b1111111)
        self.assertEqual(otp.otp_changed_levels(0x10000000), 0b1111111)

    def test_counter_16_after_15_remakes_level_1_only(self):
        calls = []
        real = otp.aes128_encrypt
        otp.aes128_encrypt = lambda k, b: calls.append(b) or real(k, b)
        try:
            ctx = context(alg=3)
            code(ctx, 15)
            calls.clear()
            code(ctx, 16)
            self.assertEqual(len(calls), 2)           # level 1, then the code block
            calls.clear()
            code(ctx, 17)
            self.assertEqual(len(calls), 1)
        finally:
            otp.aes128_encrypt = real

    def test_reused_context_equals_fresh_for_any_jump(self):
        rng = random.Random(6)
        for mode in range(4):
            ctx = context(alg=3, mode=mode)
            walk = [0, 1, 5, 15, 16, 255, 256, 0x1234, 0x1243, 0xFFFF, 0x10000, 3, 0,
                    0x7FFFFFFF, 0x0FFFFFFF, 0x10000000] + [rng.randint(0, 2**31 - 1) for _ in range(30)]
            for c in walk:
                self.assertEqual(code(ctx, c), code(context(alg=3, mode=mode), c), (mode, c))

    def test_event_codes_have_eight_digits_whatever_the_digits(self):
        self.assertEqual(len(code(context(alg=3, digits=4), 9)), 8)

    def test_negative_offset_is_the_unsigned_counter(self):
        self.assertEqual(code(context(alg=3), -1), code(context(alg=3), 0xFFFFFFFF))


if __name__ == "__main__":
    unittest.main()
