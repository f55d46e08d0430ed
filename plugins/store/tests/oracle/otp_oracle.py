"""A second, independent model of the store plug-in's token-code engine.

Written in Python from the engine's description alone, so that the C++ engine can be
compared with it on many generated cases (compare.py). Every place where the
description can be read two ways is listed in READINGS.md beside this file; the
reading taken is marked in the code with "Reading:".

The functions keep the engine's names and its status codes. Where the C functions
write through an output pointer, these return a tuple (status, value) instead.
"""

from functools import lru_cache

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# ---------------------------------------------------------------------------
# Status codes of the engine and its calendar
# ---------------------------------------------------------------------------
OTP_OK = 0
OTP_E_ALGORITHM = -2          # also: null date record / failed conversion in the calendar
OTP_E_DATE_TO_TIME = -5       # TknDateToTime64: a date before 1970
OTP_E_COMPUTE = -6            # tick conversion (algorithm 0) or AES block functions (algorithm 1)
OTP_E_NULL_CONTEXT = -8
OTP_E_KEY_PREPARATION = -9
OTP_E_DIGITS = -10
OTP_E_INTERVAL = -11
OTP_E_KEY_LENGTH = -12
OTP_E_MODE = -13
OTP_E_NULL_KEY = -15
OTP_E_NULL_SERIAL = -16
OTP_E_NULL_OUTPUT = -17
OTP_E_NULL_DATE = -20

# Calendar codes of otp_date_to_bcd and otp_date_diff
OTP_DATE_E_NULL = -2
OTP_DATE_E_NULL_OUT = -4
OTP_DATE_E_SHORT = -6
OTP_DATE_E_NULL_DIFF_OUT = -8

ALG_LEGACY = 0
ALG_AES_TIME = 1
ALG_AES_EVENT = 3
VALID_ALGORITHMS = (ALG_LEGACY, ALG_AES_TIME, ALG_AES_EVENT)

MODE_NO_TIME_IN_BLOCK = 1     # AES time block holds AA filler instead of the time

DIGITS_MIN, DIGITS_MAX, DIGITS_DEFAULT = 4, 8, 8
INTERVAL_MIN, INTERVAL_MAX, INTERVAL_DEFAULT = 10, 86400, 60
KEY_BITS_MIN, KEY_BITS_MAX = 64, 128
LEGACY_TICK_SECONDS = 30

WINDOW_SIZE = 284
WINDOW_HALF = 142             # index of the window's middle (offset == base)

TICKS_1970_TO_1986 = 16830720  # 504921600 s / 30
CODES_PER_BLOCK = 4
CODE_MODULUS = 100000000      # eight decimal digits per 32-bit word
EVENT_LEVELS = 7
EVENT_KEY_STORED = 8          # "key 8" of the level chain is the stored key

FILL_AA = 0xAA
FILL_BB = 0xBB
FILL_FF = 0xFF
EVENT_TAG_PLAIN = 0xCC
EVENT_TAG_EXTENDED = 0xCD
EVENT_CONSTANT = bytes((0x60, 0x01, 0x01))

U32 = 0xFFFFFFFF
U64 = 0xFFFFFFFFFFFFFFFF


def _to_u32(v):
    return v & U32


def _to_i32(v):
    v &= U32
    return v - (1 << 32) if v & 0x80000000 else v


# ---------------------------------------------------------------------------
# The date record and its conversions (token file library)
# ---------------------------------------------------------------------------
_DAYS_BEFORE_MONTH = (0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334)
_DAYS_IN_MONTH = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


class TknDateTime:
    """Nine signed 32-bit fields, UTC."""

    __slots__ = ("year", "month", "day", "hour", "minute", "second",
                 "hundredths", "weekday", "yday")

    def __init__(self, year=0, month=0, day=0, hour=0, minute=0, second=0,
                 hundredths=0, weekday=0, yday=0):
        self.year, self.month, self.day = year, month, day
        self.hour, self.minute, self.second = hour, minute, second
        self.hundredths, self.weekday, self.yday = hundredths, weekday, yday

    def copy(self):
        return TknDateTime(*self.fields())

    def fields(self):
        return (self.year, self.month, self.day, self.hour, self.minute, self.second,
                self.hundredths, self.weekday, self.yday)

    def assign(self, other):
        (self.year, self.month, self.day, self.hour, self.minute, self.second,
         self.hundredths, self.weekday, self.yday) = other.fields()

    def __eq__(self, other):
        return isinstance(other, TknDateTime) and self.fields() == other.fields()

    def __repr__(self):
        return ("%04d-%02d-%02d %02d:%02d:%02d.%02d wd%d yd%d" % self.fields())


def TknIsLeapYear(y):
    return 1 if (y % 4 == 0 and y % 100 != 0) or y % 400 == 0 else 0


def TknDayOfYear(y, m, d):
    return _DAYS_BEFORE_MONTH[m - 1] + d + (1 if m > 2 and TknIsLeapYear(y) else 0)


def TknWeekday(y, m, d):
    """Zeller's congruence, Sunday 0."""
    if m < 1 or m > 12 or d < 1 or d > 31 or y < 0:
        return -1
    if m < 3:
        m += 12
        y -= 1
    k, j = y % 100, y // 100
    return (d + (26 * (m + 1)) // 10 + k + k // 4 + j // 4 + 5 * j + 6) % 7


def _days_from_civil(y, m, d):
    """Days since 1970-01-01 of a proleptic Gregorian date."""
    y -= m <= 2
    era = y // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def _civil_from_days(z):
    z += 719468
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return y + (m <= 2), m, d


def TknDateFromTime64(date, t):
    """Fills every field from seconds since 1970; always 0.

    Reading: a negative time counts as one the runtime cannot break down and becomes
    1900-01-01 00:00:00, although the C library here could convert it.
    """
    if t < 0:
        y, mo, d, h, mi, s = 1900, 1, 1, 0, 0, 0
    else:
        days, rest = divmod(t, 86400)
        y, mo, d = _civil_from_days(days)
        h, rest = divmod(rest, 3600)
        mi, s = divmod(rest, 60)
    date.year, date.month, date.day = y, mo, d
    date.hour, date.minute, date.second = h, mi, s
    date.hundredths = 0
    date.weekday = TknWeekday(y, mo, d)
    date.yday = TknDayOfYear(y, mo, d)
    return OTP_OK


def date_from_seconds(t):
    date = TknDateTime()
    TknDateFromTime64(date, t)
    return date


def TknDateToTime64(date):
    """(status, seconds): Gregorian calendar; -5 and -1 for a date before 1970."""
    t = (_days_from_civil(date.year, 1, 1) + TknDayOfYear(date.year, date.month, date.day) - 1) \
        * 86400 + date.hour * 3600 + date.minute * 60 + date.second
    if t < 0:
        return OTP_E_DATE_TO_TIME, -1
    return OTP_OK, t


def TknDateToTicks(date):
    """(status, ticks): 30-second ticks since 1986-01-01 as a signed 32-bit number."""
    rc, t = TknDateToTime64(date)
    if rc != OTP_OK:
        return rc, -1
    return OTP_OK, _to_i32(t // LEGACY_TICK_SECONDS - TICKS_1970_TO_1986)


# ---------------------------------------------------------------------------
# Engine calendar functions
# ---------------------------------------------------------------------------
def otp_date_compare(a, b):
    """(status, difference of the first differing field); month and day not compared."""
    if a is None or b is None:
        return OTP_DATE_E_NULL, None
    for x, y in ((a.year, b.year), (a.yday, b.yday), (a.hour, b.hour),
                 (a.minute, b.minute), (a.second, b.second), (a.hundredths, b.hundredths)):
        if x != y:
            return OTP_OK, _to_i32(x - y)
    return OTP_OK, 0


def otp_bcd_byte(value):
    value &= U32
    if value >= 256:
        return 0xFF
    value %= 100
    return ((value // 10) << 4) | (value % 10)


def otp_date_to_bcd(date, length, out=True):
    """(status, bytes): century, year, month, day, hour, minute, second, hundredths."""
    if date is None:
        return OTP_DATE_E_NULL, None
    if not out:
        return OTP_DATE_E_NULL_OUT, None
    if length < 2:
        return OTP_DATE_E_SHORT, None
    parts = (date.year // 100, date.year % 100, date.month, date.day, date.hour,
             date.minute, date.second, date.hundredths)
    return OTP_OK, bytes(otp_bcd_byte(p) for p in parts[:min(length, 8)])


def otp_date_diff(a, b):
    """(status, seconds(a) - seconds(b) as a signed 32-bit number)."""
    if a is None or b is None:
        return OTP_DATE_E_NULL, None
    rc_a, ta = TknDateToTime64(a)
    rc_b, tb = TknDateToTime64(b)
    if rc_a != OTP_OK or rc_b != OTP_OK:
        return OTP_DATE_E_NULL, None
    return OTP_OK, _to_i32(ta - tb)


def otp_date_round_down(date, d):
    """Replaces the record by the last multiple of d seconds since 1970 at or before it.

    Reading: a step of 0 or below has no multiple to round to (the description would
    divide by zero); it is refused with -2 like a failed conversion, and the record
    is left as it was.
    """
    if date is None:
        return OTP_DATE_E_NULL
    rc, t = TknDateToTime64(date)
    if rc != OTP_OK or d <= 0:
        return OTP_DATE_E_NULL
    return TknDateFromTime64(date, d * (t // d))


def otp_date_add(date, d):
    """Moves the record by d seconds (signed)."""
    if date is None:
        return OTP_DATE_E_NULL
    rc, t = TknDateToTime64(date)
    if rc != OTP_OK:
        return rc
    return TknDateFromTime64(date, t + d)


# ---------------------------------------------------------------------------
# AES-128 of one block (FIPS 197)
# ---------------------------------------------------------------------------
_encryptors = {}


def _aes128_public(key, block):
    enc = _encryptors.get(key)
    if enc is None:
        if len(_encryptors) > 4096:
            _encryptors.clear()
        enc = Cipher(algorithms.AES(bytes(key)), modes.ECB()).encryptor()
        _encryptors[key] = enc
    return enc.update(bytes(block))


def _aes128_through_binding():
    """The same AES-128-ECB of python3-cryptography, called through its OpenSSL binding:
    a new key costs a few microseconds there instead of a new Cipher object's sixteen,
    which matters for the hundreds of thousands of keys a comparison run makes."""
    from cryptography.hazmat.bindings.openssl.binding import Binding
    binding = Binding()
    lib, ffi = binding.lib, binding.ffi
    cipher = lib.EVP_get_cipherbyname(b"aes-128-ecb")
    ctx = lib.EVP_CIPHER_CTX_new()
    if cipher == ffi.NULL or ctx == ffi.NULL:
        return None
    out = ffi.new("unsigned char[32]")
    out_len = ffi.new("int *")

    def encrypt(key, block):
        key, block = bytes(key), bytes(block)
        if len(key) != 16 or len(block) != 16:
            raise ValueError("AES-128 takes a 16-byte key and a 16-byte block")
        if (lib.EVP_CipherInit_ex(ctx, cipher, ffi.NULL, key, ffi.NULL, 1) != 1
                or lib.EVP_CIPHER_CTX_set_padding(ctx, 0) != 1
                or lib.EVP_CipherUpdate(ctx, out, out_len, block, 16) != 1
                or out_len[0] != 16):
            raise RuntimeError("AES-128 through the OpenSSL binding failed")
        return bytes(ffi.buffer(out, 16))

    probe_key, probe_block = bytes(range(16)), bytes(range(16, 32))
    if encrypt(probe_key, probe_block) != _aes128_public(probe_key, probe_block):
        return None
    return encrypt


try:
    aes128_encrypt = _aes128_through_binding() or _aes128_public
except (ImportError, AttributeError):
    aes128_encrypt = _aes128_public


# ---------------------------------------------------------------------------
# The context
# ---------------------------------------------------------------------------
class OtpContext:
    def __init__(self):
        self.key_bits = 0
        self.key = bytes(16)
        self.serial_text = ""
        self.packed_serial = bytes(4)
        self.digits = DIGITS_DEFAULT
        self.interval = INTERVAL_DEFAULT
        # Ruling: no operation sets the extension value; it is four zero bytes.
        self.extension = bytes(4)
        self.app_derived_seed = 0
        self.app_key = bytes(16)
        self.time_derived_seed = 0
        self.cached_year = self.cached_month = self.cached_day = self.cached_hour = 0
        self.key_slots = [bytes(16)] * (EVENT_LEVELS + 1)   # index 1..7 used
        self.time = TknDateTime()
        self.mode = 0
        self.algorithm = ALG_LEGACY
        self.event_codes = [""] * CODES_PER_BLOCK
        self.event_counter = 0
        self.window_count = 0
        self.window_base = 0
        self.window = [None] * WINDOW_SIZE


def _window_empty(ctx):
    if ctx.window_count:
        ctx.window = [None] * WINDOW_SIZE
        ctx.window_count = 0


def otp_init(ctx):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    ctx.__init__()
    return OTP_OK


def otp_set_serial(ctx, text):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    if text is None:
        return OTP_E_NULL_SERIAL
    last8 = text[-8:].rjust(8, "0")
    nibbles = [int(ch, 16) if ch in "0123456789abcdefABCDEF" else 0 for ch in last8]
    ctx.serial_text = last8
    ctx.packed_serial = bytes((nibbles[2 * i] << 4) | nibbles[2 * i + 1] for i in range(4))
    _window_empty(ctx)
    return OTP_OK


def otp_set_algorithm(ctx, algorithm):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    if algorithm not in VALID_ALGORITHMS:
        return OTP_E_ALGORITHM
    ctx.algorithm = algorithm
    _window_empty(ctx)
    return OTP_OK


def otp_set_mode(ctx, mode):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    if not 0 <= mode <= 3:
        return OTP_E_MODE
    ctx.mode = mode
    _window_empty(ctx)
    return OTP_OK


def otp_set_time_derived_seed(ctx, flag):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    ctx.time_derived_seed = flag
    _window_empty(ctx)
    return OTP_OK


def otp_set_app_derived_seed(ctx, flag):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    ctx.app_derived_seed = flag
    _window_empty(ctx)
    return OTP_OK


def otp_set_key(ctx, key, bits):
    """Copies bits / 8 bytes to the start of the key; the rest keeps its value."""
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    if key is None:
        return OTP_E_NULL_KEY
    if not KEY_BITS_MIN <= bits <= KEY_BITS_MAX:
        return OTP_E_KEY_LENGTH
    n = bits // 8
    if len(key) < n:
        raise ValueError("the caller must hand over at least bits / 8 key bytes")
    ctx.key_bits = bits
    ctx.key = bytes(key[:n]) + ctx.key[n:]
    _window_empty(ctx)
    return OTP_OK


def otp_set_interval(ctx, seconds):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    seconds = _to_u32(seconds)          # the argument is unsigned
    if not INTERVAL_MIN <= seconds <= INTERVAL_MAX:
        return OTP_E_INTERVAL
    ctx.interval = seconds
    _window_empty(ctx)
    return OTP_OK


def otp_set_digits(ctx, digits):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    digits = _to_u32(digits)            # the argument is unsigned
    if not DIGITS_MIN <= digits <= DIGITS_MAX:
        return OTP_E_DIGITS
    ctx.digits = digits
    _window_empty(ctx)
    return OTP_OK


def otp_set_time(ctx, date):
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    if date is None:
        return OTP_E_NULL_DATE
    ctx.time = date.copy()
    ctx.cached_hour = -1
    _window_empty(ctx)
    return OTP_OK


# ---------------------------------------------------------------------------
# Window of codes by offset
# ---------------------------------------------------------------------------
def _window_index(ctx, offset):
    return offset - ctx.window_base + WINDOW_HALF


def otp_window_lookup(ctx, offset):
    idx = _window_index(ctx, offset)
    if ctx.window_count and 0 <= idx < WINDOW_SIZE:
        return ctx.window[idx]
    return None


def _window_move(ctx, entries):
    """Moves the window's middle by `entries` (a multiple of 142) toward higher offsets."""
    old = ctx.window
    new = [None] * WINDOW_SIZE
    for i, code in enumerate(old):
        j = i - entries
        if code is not None and 0 <= j < WINDOW_SIZE:
            new[j] = code
    ctx.window = new
    ctx.window_base += entries
    ctx.window_count = sum(1 for c in new if c is not None)


def otp_window_store(ctx, offset, code):
    """Reading: an offset more than one half-window outside moves the window by as
    many steps of 142 entries as it takes to bring the offset inside."""
    idx = _window_index(ctx, offset)
    if idx < 0:
        steps = (-idx + WINDOW_HALF - 1) // WINDOW_HALF
        _window_move(ctx, -steps * WINDOW_HALF)
    elif idx >= WINDOW_SIZE:
        steps = (idx - (WINDOW_SIZE - 1) + WINDOW_HALF - 1) // WINDOW_HALF
        _window_move(ctx, steps * WINDOW_HALF)
    idx = _window_index(ctx, offset)
    if ctx.window[idx] is None:
        ctx.window_count += 1
    ctx.window[idx] = code


# ---------------------------------------------------------------------------
# Algorithm 0: the legacy 64-bit hash
# ---------------------------------------------------------------------------
def _nibble(x64, k):
    """Nibble k of a 64-bit big-endian number, nibble 0 the most significant."""
    return (x64 >> (60 - 4 * k)) & 0xF


def _permute(d, w):
    """For j = 0..15 rotate left by nibble j of W the field of D's nibbles 0..15-j."""
    for j in range(16):
        width = 4 * (16 - j)
        r = _nibble(w, j) % width      # Ruling: a rotation modulo the field's width
        if r == 0:
            continue
        low_bits = 64 - width
        field = d >> low_bits
        mask = (1 << width) - 1
        field = ((field << r) | (field >> (width - r))) & mask
        d = (field << low_bits) | (d & ((1 << low_bits) - 1))
    return d


def _ror8(x):
    return ((x >> 1) | (x << 7)) & 0xFF


# The "equal top bits" step: D[0] = ror(ror(D[0], 1) - 1, 1) - 1, before the XOR with D[4].
_EQUAL_STEP = tuple((_ror8((_ror8(x) - 1) & 0xFF) - 1) & 0xFF for x in range(256))
# The other step's new D[4] = (100 - old D[0]) mod 256 (decimal 100, a ruling).
_SWAP_STEP = tuple((100 - x) & 0xFF for x in range(256))
_KEEP_D = 0x00FFFFFF00FFFFFF   # D without its bytes 0 and 4


@lru_cache(maxsize=4096)
def otp_legacy_hash(key8, t):
    """16 decimal digits from the first 8 key bytes and a tick count t (32-bit)."""
    t = _to_u32(t)
    b0, b1, b2 = (t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF
    d = int.from_bytes(bytes((b0, b1, b2, b2, b0, b1, b2, b2)), "big")
    w = int.from_bytes(bytes(key8[:8]), "big")
    d = _permute(d, w)
    for _ in range(4):
        for _ in range(64):
            d0 = d >> 56
            d4 = (d >> 24) & 0xFF
            if (d0 >> 7) == (w >> 63):
                d0 = _EQUAL_STEP[d0] ^ d4
            else:
                d0, d4 = d4, _SWAP_STEP[d0]
            d = (d & _KEEP_D) | (d0 << 56) | (d4 << 24)
            d = ((d << 1) | (d >> 63)) & U64
            w = ((w << 1) | (w >> 63)) & U64
        w ^= d
    d = _permute(d, w)
    a = (w & 0xF) % 5
    digits = []
    for k in range(16):
        a = (a + _nibble(w, k)) % 5
        n = _nibble(d, k)
        if n > 9:
            n = (n - (2 * a + 2)) % 10
        digits.append(n)
    return "".join(str(n) for n in digits)


def _legacy_codes(ctx, when):
    """(status, [(relative offset, code)]) of algorithm 0 for the time `when`."""
    # Ruling: the legacy algorithm refuses intervals under 30 s or not a multiple
    # of 30. Reading: it refuses at code time (setters come in any order) with the
    # interval's own code.
    if ctx.interval < LEGACY_TICK_SECONDS or ctx.interval % LEGACY_TICK_SECONDS:
        return OTP_E_INTERVAL, None
    rc, ticks = TknDateToTicks(when)
    if rc != OTP_OK:
        return OTP_E_COMPUTE, None
    n = 16 // ctx.digits
    per_code = ctx.interval // LEGACY_TICK_SECONDS
    per_computation = n * ctx.interval // LEGACY_TICK_SECONDS
    # Reading: "the tick at which the computation starts" is at or before T, also for
    # ticks before 1986 (floor division, not C's truncation toward zero).
    start = per_computation * (ticks // per_computation)
    j = (ticks - start) // per_code
    h = otp_legacy_hash(ctx.key[:8], start)
    dg = ctx.digits
    return OTP_OK, [(i - j, h[i * dg:i * dg + dg]) for i in range(n)]


# ---------------------------------------------------------------------------
# Algorithm 1: AES time codes and the working key
# ---------------------------------------------------------------------------
def _year_bcd(year):
    return bytes((otp_bcd_byte(year // 100), otp_bcd_byte(year % 100)))


def otp_prepare_key(ctx, when):
    """Makes the working key (slot 4) for the time `when`; 0 or -2."""
    if ctx.app_derived_seed:
        block = bytes([FILL_BB] * 8) + ctx.packed_serial + bytes([FILL_FF] * 4)
        ctx.app_key = aes128_encrypt(ctx.key, block)
    else:
        ctx.app_key = ctx.key
    if not ctx.time_derived_seed:
        ctx.key_slots[4] = ctx.app_key
        return OTP_OK
    tail = ctx.packed_serial + bytes([FILL_BB] * 4)
    if when.year != ctx.cached_year:
        block = _year_bcd(when.year) + bytes([FILL_AA] * 6) + tail
        ctx.key_slots[1] = aes128_encrypt(ctx.app_key, block)
        ctx.cached_year = when.year
        ctx.cached_month = -1
    if when.month != ctx.cached_month:
        block = _year_bcd(ctx.cached_year) + bytes((otp_bcd_byte(when.month),)) \
            + bytes([FILL_AA] * 5) + tail
        ctx.key_slots[2] = aes128_encrypt(ctx.key_slots[1], block)
        ctx.cached_month = when.month
        ctx.cached_day = -1
    if when.day != ctx.cached_day:
        block = _year_bcd(ctx.cached_year) \
            + bytes((otp_bcd_byte(ctx.cached_month), otp_bcd_byte(when.day))) \
            + bytes([FILL_AA] * 4) + tail
        ctx.key_slots[3] = aes128_encrypt(ctx.key_slots[2], block)
        ctx.cached_day = when.day
        ctx.cached_hour = -1
    if when.hour != ctx.cached_hour:
        block = _year_bcd(ctx.cached_year) \
            + bytes((otp_bcd_byte(ctx.cached_month), otp_bcd_byte(ctx.cached_day),
                     otp_bcd_byte(when.hour))) \
            + bytes([FILL_AA] * 3) + tail
        ctx.key_slots[4] = aes128_encrypt(ctx.key_slots[3], block)
        ctx.cached_hour = when.hour
    return OTP_OK


def _aes_time_codes(ctx, when):
    """(status, [(relative offset, code)]) of algorithm 1 for the time `when`."""
    step = ctx.interval if ctx.mode == MODE_NO_TIME_IN_BLOCK else CODES_PER_BLOCK * ctx.interval
    start = when.copy()
    # Reading: a time that cannot be rounded (one before 1970, which the calendar
    # turns into 1900) fails like the algorithm's other computations, with -6.
    if otp_date_round_down(start, step) != OTP_OK:
        return OTP_E_COMPUTE, None
    rc, since_start = otp_date_diff(when, start)
    if rc != OTP_OK:
        return OTP_E_COMPUTE, None
    j = since_start // ctx.interval
    if ctx.mode == MODE_NO_TIME_IN_BLOCK:
        head = bytes([FILL_AA] * 7)
    else:
        head = otp_date_to_bcd(start, 7)[1]
    tail = bytes([FILL_BB] * 4) if ctx.mode == 0 else ctx.extension
    block = head + b"\x00" + ctx.packed_serial + tail
    out = aes128_encrypt(ctx.key_slots[4], block)
    codes = []
    for i in range(CODES_PER_BLOCK):
        w = int.from_bytes(out[4 * i:4 * i + 4], "big")
        v = "%08d" % (w % CODE_MODULUS)
        codes.append((i - j, v[8 - ctx.digits:]))
    return OTP_OK, codes


def _same_hour(a, b):
    return (a.year, a.month, a.day, a.hour) == (b.year, b.month, b.day, b.hour)


def _keeps_in_window(ctx, when, r):
    """Ruling: a code for time L is made with the hour key of L, so the window
    keeps only the codes of the block that fall in the hour the key was made for."""
    if r == 0 or ctx.algorithm != ALG_AES_TIME or not ctx.time_derived_seed:
        return True
    other = when.copy()
    otp_date_add(other, r * ctx.interval)
    return _same_hour(other, when)


# ---------------------------------------------------------------------------
# Algorithm 3: the AES event algorithm
# ---------------------------------------------------------------------------
def otp_changed_levels(c):
    """Bit k (k <= 6) set while hexadecimal digit k of c is 0, from the lowest digit."""
    bits = 0
    for k in range(EVENT_LEVELS):
        if (c >> (4 * k)) & 0xF:
            break
        bits |= 1 << k
    return bits


def _highest_changed_digit(old, new):
    diff = (old ^ new) & U32
    return (diff.bit_length() - 1) // 4 if diff else -1


def _event_block(ctx, b, c):
    extended = b == 0 and ctx.mode != 0
    tag = EVENT_TAG_EXTENDED if extended else EVENT_TAG_PLAIN
    if b == 0:
        value = c & ~0x3 & U32
    else:
        value = c & ((U32 << (4 * b)) & U32)
    tail = ctx.extension if extended else bytes(4)
    return bytes((tag,)) + EVENT_CONSTANT + value.to_bytes(4, "big") + ctx.packed_serial + tail


def _make_level_keys(ctx, top):
    for b in range(top, 0, -1):
        upper = ctx.key if b == EVENT_KEY_STORED - 1 else ctx.key_slots[b + 1]
        ctx.key_slots[b] = aes128_encrypt(upper, _event_block(ctx, b, ctx.event_counter))


def otp_set_event_counter(ctx, counter):
    """Ruling: level keys are remade from the highest hexadecimal digit that
    differs between the old and the new counter."""
    if ctx is None:
        return OTP_E_NULL_CONTEXT
    counter &= U32
    if ctx.event_counter == 0:
        ctx.event_counter = counter
        _make_level_keys(ctx, EVENT_LEVELS)
    elif ctx.event_counter != counter:
        top = min(_highest_changed_digit(ctx.event_counter, counter), EVENT_LEVELS)
        ctx.event_counter = counter
        _make_level_keys(ctx, top)
    _window_empty(ctx)
    return OTP_OK


def _event_code(ctx, offset):
    # Reading: the offset (int) becomes the unsigned 32-bit counter by two's complement.
    counter = offset & U32
    otp_set_event_counter(ctx, counter)
    out = aes128_encrypt(ctx.key_slots[1], _event_block(ctx, 0, counter))
    ctx.event_codes = ["%08d" % (int.from_bytes(out[4 * i:4 * i + 4], "big") % CODE_MODULUS)
                       for i in range(CODES_PER_BLOCK)]
    return OTP_OK, ctx.event_codes[counter % CODES_PER_BLOCK]


# ---------------------------------------------------------------------------
# Code for an offset
# ---------------------------------------------------------------------------
def otp_get_code(ctx, offset, out=True):
    """(status, code text or None) for the offset from the context's time."""
    if ctx is None:
        return OTP_E_NULL_CONTEXT, None
    if not out:
        return OTP_E_NULL_OUTPUT, None
    if ctx.algorithm == ALG_AES_EVENT:
        return _event_code(ctx, offset)
    if ctx.mode != MODE_NO_TIME_IN_BLOCK:
        kept = otp_window_lookup(ctx, offset)
        if kept is not None:
            return OTP_OK, kept
    when = ctx.time.copy()
    rc = otp_date_add(when, offset * ctx.interval)
    if rc != OTP_OK:
        return rc, None
    if ctx.algorithm != ALG_LEGACY and otp_prepare_key(ctx, when) != OTP_OK:
        return OTP_E_KEY_PREPARATION, None
    if ctx.algorithm == ALG_LEGACY:
        rc, codes = _legacy_codes(ctx, when)
    elif ctx.algorithm == ALG_AES_TIME:
        rc, codes = _aes_time_codes(ctx, when)
    else:
        return OTP_E_ALGORITHM, None
    if rc != OTP_OK:
        return rc, None
    result = None
    for r, code in codes:
        if r == 0:
            result = code
        if _keeps_in_window(ctx, when, r):
            otp_window_store(ctx, offset + r, code)
    return OTP_OK, result
