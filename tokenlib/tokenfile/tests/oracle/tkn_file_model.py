#!/usr/bin/python3
"""Second implementation of whole token batch files: the header, the token records, the
trailer, the compact lines and the wrapping of store files.

Written from the description of the file format and of its accessors alone, not from the
C++ library; the keys, ciphers and MACs come from tkn_crypto_oracle.py. The readings of
text that can be read two ways, and the choices the format leaves open, are in READINGS.md.

A batch to write is a `Batch` (header values as the setters would leave them and a list of
`Token`s); `write_file` turns it into the bytes of the file, `read_file` reads any such file
back and `dump` prints what the getters would answer, line by line.
"""

import datetime

import tkn_crypto_oracle as ref

ERR_NOT_SET = -17
ERR_OCCURRENCE = -32
ERR_TOO_LONG = -24
ERR_READ = -3
ERR_NO_MORE = -25
ERR_HEADER_MAC = -22
ERR_TOKEN_MAC = -14
ERR_MALFORMED = -10

HEADER_INTS = ["DefDigits", "DefInterval", "DefAlg", "DefMode", "DefPrecision", "DefSmallWin",
               "DefMediumWin", "DefLargeWin", "DefAddPIN", "DefPinType", "DefLocalPIN",
               "DefCopyProtection", "DefKeypad", "DefProtLevel", "DefRevision",
               "DefTimeDerivedSeeds", "DefAppDerivedSeeds"]
RECORD_INTS = ["Digits", "Interval", "Alg", "Mode", "Precision", "SmallWin", "MediumWin",
               "LargeWin", "AddPIN", "PinType", "LocalPIN", "CopyProtection", "Keypad",
               "ProtLevel", "Revision", "TimeDerivedSeeds", "AppDerivedSeeds"]
RAW_RECORD_INTS = ["Precision", "SmallWin", "MediumWin", "LargeWin", "LocalPIN", "CopyProtection",
                   "Keypad", "ProtLevel", "Revision"]
# Record values with a header default of the same name (the getters' rule).
DEFAULTED = {"Digits": "DefDigits", "Interval": "DefInterval", "Alg": "DefAlg", "Mode": "DefMode",
             "AddPIN": "DefAddPIN", "PinType": "DefPinType", "TimeDerivedSeeds": "DefTimeDerivedSeeds",
             "AppDerivedSeeds": "DefAppDerivedSeeds", "FormFactor": "DefFormFactor"}
WRAP_MATERIAL = 3096
WRAP_ROUNDS = 2816


def u32_to_i32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class Batch:
    """The context's header values after the setters, and the records written."""

    def __init__(self):
        self.flavour = 0
        self.version = 0
        self.texts = {"Comment": b"", "Origin": b"", "Dest": b"", "Name": b"", "FirstToken": b"",
                      "LastToken": b"", "Purpose": b""}
        self.num_tokens = -1
        self.dates = {"DefBirth": None, "DefDeath": None}   # (y, m, d) or None
        self.ints = {name: -1 for name in HEADER_INTS}
        for name in ("DefMode", "DefTimeDerivedSeeds", "DefAppDerivedSeeds", "DefCopyProtection"):
            self.ints[name] = 0
        self.form_factor = -1
        self.attributes = []       # (name, stored value)
        self.batch_secret = bytes(16)
        self.batch_keys = (bytes(16), bytes(16))
        self.input1 = b""
        self.input2 = b""
        self.tokens = []


class Token:
    def __init__(self):
        self.sn = b""
        self.seed = b""           # the stored text ("=" and base64, or hexadecimal digits)
        self.seed_bits = -1
        self.dates = {"Birth": None, "Death": None}
        self.ints = {name: -1 for name in RECORD_INTS}
        self.form_factor = -1
        self.texts = {"UserFirstName": b"", "UserLastName": b"", "UserLogin": b""}
        self.attributes = []      # (name, stored value)
        self.keys = (bytes(16), bytes(16))


# ---- setters, as the accessors store values ---------------------------------------------------

def set_name(batch, name, secret):
    batch.texts["Name"] = name
    batch.batch_secret = secret
    batch.batch_keys = ref.derive_batch_keys(secret, name)


def set_sn(batch, token, sn):
    token.sn = sn
    token.keys = ref.derive_token_keys(batch.batch_secret, sn)


def set_seed(token, block, bits):
    token.seed = b"=" + ref.encrypt_value(block, 344, token.keys[0], token.sn, b"Seed")
    token.seed_bits = bits


def stored_value(value, encipher, key, text_a, text_b):
    value = value[:512] if value else b" "
    if not encipher:
        return value
    return b"=" + ref.encrypt_value(value, 511, key, text_a, text_b)


def add_batch_attribute(batch, name, value, encipher):
    name = name[:48]
    batch.attributes.append((name, stored_value(value, encipher, batch.batch_keys[0],
                                                batch.texts["Name"], name)))


def add_token_attribute(token, name, value, encipher):
    token.attributes.append((name, stored_value(value, encipher, token.keys[0], token.sn, name)))


def set_record_int(batch, token, name, value):
    default = batch.form_factor if name == "FormFactor" else batch.ints.get(DEFAULTED.get(name), -1)
    if value != default:
        if name == "FormFactor":
            token.form_factor = value
        else:
            token.ints[name] = value


def set_record_date(batch, token, name, ymd):
    if ymd != batch.dates["Def" + name]:
        token.dates[name] = ymd


# ---- the parse tree's text layout ----------------------------------------------------------

def escape(text):
    out = bytearray()
    for ch in text:
        out += {ord("&"): b"&amp", ord("<"): b"&gt", ord(">"): b"&lt"}.get(ch, bytes([ch]))
    return bytes(out)


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] != ord("&"):
            out.append(text[i])
            i += 1
            continue
        rest = text[i:]
        if len(rest) < 2:
            return b""
        if rest[1] == ord("#"):
            if len(rest) < 4:
                return b""
            out.append((10 * (rest[2] % 16) + rest[3] % 16) % 128)
            i += 4
        elif rest.startswith(b"&amp"):
            out.append(ord("&"))
            i += 4
        elif rest.startswith(b"&gt"):
            out.append(ord("<"))
            i += 3
        elif rest.startswith(b"&lt"):
            out.append(ord(">"))
            i += 3
        else:
            out.append(ord("&"))
            i += 1
    return bytes(out)


def serialize(elements):
    """elements: (names from level 0 to the own level, text) in document order."""
    out = bytearray()
    prev = None
    for names, text in elements:
        level = len(names) - 1
        first_open = 0
        if prev is not None:
            pnames, ptext = prev
            plevel = len(pnames) - 1
            open_level = -1
            for lv in range(plevel, -1, -1):
                e_name = names[lv] if lv <= level else None
                same = e_name == pnames[lv]
                if same and not (lv == plevel and lv == level):
                    open_level = lv
                    break
                out += close_tag(pnames, ptext, lv)
            first_open = open_level + 1
        for lv in range(first_open, level + 1):
            out += b" " * (4 * (level + 1)) + b"<" + escape(names[lv]) + b">"
            if not (text and lv == level):
                out += b"\n"
        if text:
            out += escape(text)
        prev = (names, text)
    if prev is not None:
        for lv in range(len(prev[0]) - 1, -1, -1):
            out += close_tag(prev[0], prev[1], lv)
    return bytes(out)


def close_tag(names, text, lv):
    own = len(names) - 1
    indent = b"" if (lv == own and text) else b" " * (4 * (lv + 1))
    return indent + b"</" + escape(names[lv]) + b">\n"


def parse_elements(text):
    """The elements of a header, record or trailer text: (names, text) in document order.
    Start tags open an element, the text right after a start tag is its text (entities
    decoded), end tags close the open element without being compared with it."""
    elements = []
    stack = []
    i = 0
    n = len(text)
    just_opened = False
    while i < n:
        lt = text.find(b"<", i)
        if lt < 0:
            break
        if just_opened and text.startswith(b"</", lt):
            # Text is what stands between a start tag and an end tag, blanks included; before
            # a start tag the element has children instead.
            value = text[i:lt]
            if value and elements:
                # The text of the element added last: everything up to the next '<', cut
                # at a '>' (what follows a '>' inside text is dropped).
                gt = value.find(b">")
                elements[-1] = (elements[-1][0], unescape(value[:gt + 1] if gt >= 0 else value))
        gt = text.find(b">", lt)
        if gt < 0:
            break
        tag = text[lt:gt + 1]
        i = gt + 1
        just_opened = False
        if tag.startswith(b"<?"):
            continue
        if tag.startswith(b"</"):
            if stack:
                stack.pop()
            continue
        name = unescape(tag[1:-1])
        stack.append(name)
        elements.append((list(stack), b""))
        just_opened = True
    return elements


def path_of(names):
    return ref.element_path(names)


def get_text(elements, path, limit):
    """(found, text): the first element with the path; a text over the limit reads empty."""
    for names, text in elements:
        if path_of(names) == path:
            return True, (text if len(text) <= limit else b"")
    return False, b""


def read_int(elements, path):
    found, text = get_text(elements, path, 12)
    if not found:
        return -1
    s = text.lstrip(b" \t\n\r\f\v")
    sign = 1
    if s[:1] in (b"-", b"+"):
        sign = -1 if s[:1] == b"-" else 1
        s = s[1:]
    digits = b""
    for ch in s:
        if 48 <= ch <= 57:
            digits += bytes([ch])
        else:
            break
    value = sign * int(digits) if digits else 0
    return u32_to_i32(value)


def read_hex(elements, path):
    found, text = get_text(elements, path, 12)
    if not found:
        return -1
    s = text.lstrip(b" \t\n\r\f\v")
    negative = False
    if s[:1] in (b"-", b"+"):
        negative = s[:1] == b"-"
        s = s[1:]
    if s[:2].lower() == b"0x" and len(s) > 2 and s[2:3].lower() in b"0123456789abcdef" and s[2:3]:
        s = s[2:]
    digits = b""
    for ch in s:
        if bytes([ch]).lower() in b"0123456789abcdef" and ch != 0:
            digits += bytes([ch])
        else:
            break
    if not digits:
        return -1
    value = int(digits, 16)
    return u32_to_i32(-value if negative else value)


def read_date(elements, path):
    """Dates as the writers make them: year/month/day, nothing else modelled."""
    found, text = get_text(elements, path, 12)
    if not found:
        return None
    parts = text.strip().split(b"/")
    if len(parts) != 3 or not all(p.isdigit() for p in parts):
        return None
    y, m, d = (int(p) for p in parts)
    try:
        datetime.date(y, m, d)
    except ValueError:
        return None
    return (y, m, d)


def format_date(ymd):
    if isinstance(ymd, bytes):  # a date text given as it stands
        return ymd
    return b"%04d/%02d/%02d" % ymd


# ---- writing ----------------------------------------------------------------------------------

def header_elements(batch):
    els = []

    def leaf(name, text):
        if text:
            els.append(([b"TKNHeader", name], text))

    def number(name, value):
        if value != -1:
            leaf(name, str(value).encode())

    els.append(([b"TKNHeader"], b""))
    leaf(b"Comment", batch.texts["Comment"])
    number(b"Version", batch.version)
    for name in ("Origin", "Dest", "Name", "FirstToken", "LastToken"):
        leaf(name.encode(), batch.texts[name])
    number(b"NumTokens", batch.num_tokens)
    leaf(b"Secret", batch.secret_text)
    leaf(b"Purpose", batch.texts["Purpose"])
    for name in ("DefBirth", "DefDeath"):
        if batch.dates[name] is not None:
            leaf(name.encode(), format_date(batch.dates[name]))
    for name in HEADER_INTS:
        number(name.encode(), batch.ints[name])
    if batch.form_factor != -1:
        leaf(b"DefFormFactor", b"%08x" % (batch.form_factor & 0xFFFFFFFF))
    if batch.attributes:
        els.append(([b"TKNHeader", b"BatchAttributes"], b""))
        for name, value in batch.attributes[:100]:
            els.append(([b"TKNHeader", b"BatchAttributes", name], value))
    mac = ref.header_mac(els, batch.batch_keys[1])
    leaf(b"HeaderMAC", ref.base64_encode(mac, 32))
    return els


def record_elements(token):
    els = [([b"TKN"], b"")]

    def leaf(name, text):
        if text:
            els.append(([b"TKN", name], text))

    leaf(b"SN", token.sn)
    leaf(b"Seed", token.seed)
    for name in ("Birth", "Death"):
        if token.dates[name] is not None:
            leaf(name.encode(), format_date(token.dates[name]))
    for name in RECORD_INTS:
        if token.ints[name] != -1:
            leaf(name.encode(), str(token.ints[name]).encode())
    if token.form_factor != -1:
        leaf(b"FormFactor", b"%08x" % (token.form_factor & 0xFFFFFFFF))
    for name in ("UserFirstName", "UserLastName", "UserLogin"):
        leaf(name.encode(), token.texts[name])
    if token.attributes:
        els.append(([b"TKN", b"TokenAttributes"], b""))
        for name, value in token.attributes[:50]:
            els.append(([b"TKN", b"TokenAttributes", name], value))
    mac = ref.token_mac(els, token.keys[1])
    leaf(b"TokenMAC", ref.base64_encode(mac, 32))
    return els


def write_content(batch):
    batch.secret_text = ref.encrypt_secret(batch.batch_secret, batch.input1[:32], batch.input2[:32],
                                           batch.texts["Origin"], batch.texts["Dest"], batch.texts["Name"])
    if batch.flavour == 1:
        out = b'<?xml version="1.0"?>\n<TKNBatch>\n' + serialize(header_elements(batch))
        for token in batch.tokens:
            out += serialize(record_elements(token))
    else:
        out = b"#" + b"".join(compact_lines(batch, token) for token in batch.tokens)
    return out + b"    <TKNTrailer>\n    </TKNTrailer>\n</TKNBatch>\n"


def write_file(batch, wrap_material=None):
    content = write_content(batch)
    if wrap_material is not None and content:
        return wrap(content, wrap_material)
    return content


# ---- compact lines ----------------------------------------------------------------------------

INTERVALS = [60, 30, 120, 180, 240, 300, 600, 1800, 3600, 7200, 14400, 28800, 43200, 86400, 15, 45]
SCRAMBLE_MASK = None   # set from the library's header by the comparison


def hex_decode(text, count):
    out = bytearray(count)
    text = ref.c_text(text)[:2 * count]
    for i, ch in enumerate(text):
        c = bytes([ch])
        v = int(c, 16) if c in b"0123456789abcdefABCDEF" else 0
        if i % 2 == 0:
            out[i // 2] = v * 16
        else:
            out[i // 2] = (out[i // 2] + v) & 0xFF
    return bytes(out)


def ticks_of(ymd):
    seconds = (datetime.date(*ymd) - datetime.date(1970, 1, 1)).days * 86400
    return seconds // 30 - 16830720


def compact_lines(batch, token):
    block = bytearray(72)
    block[4:8] = hex_decode(token.sn[:8], 4)
    if token.seed.startswith(b"="):
        plain = ref.decrypt_value(token.seed[1:], 16, token.keys[0], token.sn, b"Seed")
        block[36:44] = (plain + bytes(8))[:8]
    else:
        block[36:44] = hex_decode(token.seed, 8)
    for name, at in (("Birth", 45), ("Death", 48)):
        ymd = token.dates[name] or batch.dates["Def" + name]
        count = 0 if ymd is None else ticks_of(ymd) // 2
        if ymd is not None and not 0 <= count < (1 << 24):
            raise ValueError("date outside the 24-bit count")
        block[at:at + 3] = count.to_bytes(3, "big")
    ff = token.form_factor if token.form_factor != -1 else batch.form_factor
    ff &= 0xFFFFFFFF
    block[54] = 5 if ff == 0x20000001 else 1 if ff == 0x10000001 else 0
    digits = token.ints["Digits"] if token.ints["Digits"] != -1 else batch.ints["DefDigits"]
    if not 4 <= digits <= 8:
        raise ValueError("digits outside 4 to 8")
    block[56] = (digits - 4) << 5
    interval = token.ints["Interval"] if token.ints["Interval"] != -1 else batch.ints["DefInterval"]
    index = INTERVALS.index(interval) if 30 <= interval <= 86400 and interval in INTERVALS else 0
    add_pin = token.ints["AddPIN"] if token.ints["AddPIN"] != -1 else batch.ints["DefAddPIN"]
    block[57] = ((1 if add_pin != 0 else 0) << 7) | (index << 2)
    block[68] = (-sum(block)) % 256
    block = ref.scramble_words(bytes(block), SCRAMBLE_MASK)
    return line_text(block[:36]) + line_text(block[36:])


def line_text(data):
    digits = data.hex().upper().encode()
    total = sum(digits[i + 1] * 256 + digits[i] for i in range(0, 72, 2)) % 65536
    return digits + b"%02X%02X" % (total & 0xFF, total >> 8) + b"\n"


def parse_compact(text, four_byte):
    """The records of a compact file from just after its marker: a list of field dicts, and
    the end (the text before the trailer holds no further whole record)."""
    records = []
    pos = 0
    while True:
        got = parse_two_lines(text[pos:])
        if got is None:
            return records
        block, used = got
        pos += used
        serial = block[4:8].hex().upper() if four_byte else block[4:7].hex().upper()
        records.append({"sn": serial.encode(), "seed": block[36:44],
                        "birth": int.from_bytes(block[45:48], "big"),
                        "death": int.from_bytes(block[48:51], "big"),
                        "type": block[54] & 7, "digits": (block[56] >> 5) + 4,
                        "interval": INTERVALS[(block[57] >> 2) & 15], "pin": block[57] >> 7,
                        "sum_ok": sum(block) % 256 == 0})


def parse_two_lines(text):
    if len(text) < 76:
        return None
    data = bytearray()
    pos = 0
    for _ in range(2):
        total = 0
        line = bytearray()
        for k in range(38):
            if pos < len(text) and text[pos] in b" \t":
                pos += 1
            if pos + 2 > len(text):
                return None
            a, b = text[pos], text[pos + 1]
            value = int(bytes([a, b]), 16) if all(bytes([c]) in b"0123456789abcdefABCDEF" for c in (a, b)) else \
                (int(bytes([a]), 16) if bytes([a]) in b"0123456789abcdefABCDEF" else 0) * 16 + \
                (int(bytes([b]), 16) if bytes([b]) in b"0123456789abcdefABCDEF" else 0)
            if k < 36:
                total += b * 256 + a
                line.append(value)
            else:
                line.append(value)
            pos += 2
        while pos < len(text) and text[pos] in b" \t\r\n":
            pos += 1
        if pos >= len(text):
            return None
        if total % 65536 != line[36] | (line[37] << 8):
            raise ValueError("line checksum")
        data += line[:36]
    return ref.scramble_words(bytes(data), SCRAMBLE_MASK), pos


# ---- wrapping ---------------------------------------------------------------------------------

WRAP_OFFSETS = None    # set from the library's header by the comparison
WRAP_COUNTER_TABLE = None


def wrap_key(material):
    k = bytearray(256)
    i = 0
    for r in range(WRAP_ROUNDS):
        for e in WRAP_OFFSETS:
            if i == 256:
                i = 0
                continue
            x = material[e + r]
            k[i] = x if k[i] == 0 else (k[i] * x) % 255
            i += 1
    return bytes(k)


def c_remainder(a, m):
    r = abs(a) % m
    return -r if a < 0 else r


def wrap_counter():
    c = bytearray(16)
    t = WRAP_COUNTER_TABLE
    for k in range(67):
        j = k % 16
        v = t[k + 1] * c[j] if c[j] != 0 else t[k + 1]
        c[j] = c_remainder(v * t[k], 255) & 0xFF
    return bytes(c)


def wrap(content, material):
    assert len(material) == WRAP_MATERIAL
    cipher, _ = ref.ctr_transform(wrap_key(material)[:16], content, wrap_counter())
    return material[:1548] + cipher + material[1548:]


def unwrap(data):
    if not data:
        return data
    material = data[:1548] + data[-1548:]
    plain, _ = ref.ctr_transform(wrap_key(material)[:16], data[1548:-1548], wrap_counter())
    return plain


# ---- reading ----------------------------------------------------------------------------------

def decode_value(stored, limit, key, text_a, text_b):
    if len(stored) > limit:
        return b""
    if stored.startswith(b"="):
        value = ref.decrypt_value(stored[1:], min(limit, 512), key, text_a, text_b)
    else:
        value = stored
    value = ref.c_text(value)
    return b"" if value == b" " else value


def read_file(data, input1, input2, wrapped):
    """The getters' view of a file: a list of printed lines (see dump in compare_files.py)."""
    # A file shorter than the 30000-byte buffer (every wrapped file, whose buffer holds
    # 1800000 bytes) is loaded whole and its records end with -3; a longer one is read
    # piecewise and ends with -25.
    loaded = wrapped or len(data) < 30000
    if wrapped:
        data = unwrap(data)
    lines = []
    if not data:
        return ["open rc-25"]
    marks = [(data.find(m), m) for m in (b":", b"#", b"<TKNHeader")]
    marks = [(at, m) for at, m in marks if at >= 0]
    if not marks:
        return ["open rc-10"]
    at, mark = min(marks)
    batch = Batch()
    batch.version = -1 if mark == b"<TKNHeader" else (1 if mark == b"#" else 0)
    if mark != b"<TKNHeader":
        batch.flavour = 0
        batch.version = 1 if mark == b"#" else 0
        lines.append("open rc0")
        records = parse_compact(data[at + 1:], batch.version == 1)
        return lines + header_lines(batch, compact=True) + compact_record_lines(records, loaded)
    batch.flavour = 1
    end = data.find(b"</TKNHeader", at)
    elements = parse_elements(data[at:end])
    read_header(batch, elements)
    a = input1[:32] or ref.c_text(batch.texts["Origin"], 32)
    b = input2[:32] or ref.c_text(batch.texts["Dest"], 32)
    batch.batch_secret = ref.decrypt_secret(batch.secret_text, a, b, b"", b"", batch.texts["Name"])
    batch.batch_keys = ref.derive_batch_keys(batch.batch_secret, batch.texts["Name"])
    computed = ref.header_mac(elements, batch.batch_keys[1])
    if ref.base64_decode(batch.header_mac_text, 16) != computed:
        return ["open rc%d" % ERR_HEADER_MAC]
    lines.append("open rc0")
    lines += header_lines(batch)
    pos = end
    while True:
        start = data.find(b"<TKN>", pos)
        stop = data.find(b"</TKN>", start) if start >= 0 else -1
        if start < 0 or stop < 0:
            lines.append("end rc%d" % (ERR_READ if loaded else ERR_NO_MORE))
            return lines
        elements = parse_elements(data[start:stop + 6])
        token = read_record(batch, elements)
        mac_text = get_text(elements, b"TKN.TokenMAC", 32)[1]
        if ref.base64_decode(mac_text, 16) != ref.token_mac(elements, token.keys[1]):
            lines.append("end rc%d" % ERR_TOKEN_MAC)
            return lines
        lines.append("record")
        lines += record_lines(batch, token, xml=True)
        pos = stop + 6


def attribute_list(els, prefix, most):
    """The consecutive elements two levels down whose path begins with the prefix, from the
    first such element on, at most `most`; (list, whether one was over its limits)."""
    found = []
    started = False
    for names, text in els:
        if not (len(names) == 3 and path_of(names).startswith(prefix)):
            if started:
                break
            continue
        started = True
        if len(found) == most:
            break
        if len(names[2]) > 48 or len(text) > 512:
            return found, True
        found.append((names[2], text))
    return found, False


def read_header(batch, els):
    for name in batch.texts:
        limit = {"Comment": 256, "Purpose": 128, "FirstToken": 12, "LastToken": 12}.get(name, 32)
        batch.texts[name] = get_text(els, b"TKNHeader." + name.encode(), limit)[1]
    batch.secret_text = get_text(els, b"TKNHeader.Secret", 32)[1]
    batch.header_mac_text = get_text(els, b"TKNHeader.HeaderMAC", 32)[1]
    batch.version = read_int(els, b"TKNHeader.Version")
    batch.num_tokens = read_int(els, b"TKNHeader.NumTokens")
    for name in HEADER_INTS:
        batch.ints[name] = read_int(els, b"TKNHeader." + name.encode())
    batch.form_factor = read_hex(els, b"TKNHeader.DefFormFactor")
    for name in batch.dates:
        batch.dates[name] = read_date(els, b"TKNHeader." + name.encode())
    batch.attributes, _ = attribute_list(els, b"TKNHeader.BatchAttributes", 100)


def read_record(batch, els):
    token = Token()
    token.sn = get_text(els, b"TKN.SN", 12)[1]
    token.seed = get_text(els, b"TKN.Seed", 345)[1]
    for name in token.dates:
        token.dates[name] = read_date(els, b"TKN." + name.encode())
    for name in RECORD_INTS:
        token.ints[name] = read_int(els, b"TKN." + name.encode())
    token.form_factor = read_hex(els, b"TKN.FormFactor")
    for name, limit in (("UserFirstName", 24), ("UserLastName", 24), ("UserLogin", 48)):
        token.texts[name] = get_text(els, b"TKN." + name.encode(), limit)[1]
    token.attributes, _ = attribute_list(els, b"TKN.TokenAttributes", 50)
    token.keys = ref.derive_token_keys(batch.batch_secret, token.sn)
    return token


def header_lines(batch, compact=False):
    def text_line(name, value):
        return "%s rc%d %s" % (name, ERR_NOT_SET if not value else 0, value.hex() or "-")

    out = ["flavour %d" % batch.flavour, "Comment %s" % (batch.texts["Comment"].hex() or "-"),
           "DefLocalPIN %d" % batch.ints["DefLocalPIN"]]
    secret = b"" if compact else batch.secret_text
    texts = dict(batch.texts)
    texts["Secret"] = secret
    for name in ("Dest", "FirstToken", "LastToken", "Name", "Origin", "Purpose", "Secret"):
        out.append(text_line(name, texts[name]))
    ints = dict(batch.ints)
    ints["Version"] = batch.version
    ints["NumTokens"] = batch.num_tokens
    ints["DefFormFactor"] = batch.form_factor
    del ints["DefLocalPIN"]
    for name in sorted(ints):
        value = ints[name]
        out.append("%s rc%d %d" % (name, ERR_NOT_SET if value == -1 else 0, value))
    for name in ("DefBirth", "DefDeath"):
        out.append(date_line(name, batch.dates[name]))
    for name, value in batch.attributes:
        out.append("A %s %s" % (name.hex(), decode_value(value, 512, batch.batch_keys[0],
                                                          batch.texts["Name"], name).hex() or "-"))
    return out


def date_line(name, ymd, hms=(0, 0, 0)):
    if ymd is None:
        return "%s rc%d" % (name, ERR_NOT_SET)
    return "%s %04d-%02d-%02d %02d:%02d:%02d" % ((name,) + tuple(ymd) + tuple(hms))


def record_lines(batch, token, xml):
    out = ["SN %s" % (token.sn.hex() or "-")]
    if xml:
        text = token.seed[1:] if token.seed else b""
        n = 16 if len(text) > 16 else 8
        block = ref.decrypt_value(text[:344], 256 if len(text) > 30 else 16, token.keys[0], token.sn, b"Seed")
        block = (block + bytes(256))[:256]
        out.append("Seed rc0 %d %s" % (8 * n, block.hex()))
    else:
        out.append("Seed rc0 64 %s" % hex_decode(token.seed, 8).hex())
    for name in ("Birth", "Death"):
        value = token.dates[name] if token.dates[name] is not None else batch.dates["Def" + name]
        hms = token.times.get(name, (0, 0, 0)) if hasattr(token, "times") and token.dates[name] else (0, 0, 0)
        out.append(date_line(name, value, hms))
    for name in sorted(DEFAULTED):
        value = token.form_factor if name == "FormFactor" else token.ints[name]
        if value == -1:
            value = batch.form_factor if name == "FormFactor" else batch.ints[DEFAULTED[name]]
        out.append("%s rc%d %d" % (name, ERR_NOT_SET if value == -1 else 0, value))
    for name in RAW_RECORD_INTS:
        out.append("%s %d" % (name, token.ints[name]))
    for name in ("UserFirstName", "UserLastName", "UserLogin"):
        out.append("%s %s" % (name, token.texts[name].hex() or "-"))
    for name, value in token.attributes:
        out.append("T %s rc0 %s" % (name.hex(), decode_value(value, 512, token.keys[0], token.sn,
                                                             name).hex() or "-"))
    return out


def compact_record_lines(records, loaded):
    out = []
    for r in records:
        if not r["sum_ok"]:
            out.append("end rc-11")
            return out
        batch = Batch()
        token = Token()
        token.sn = r["sn"]
        token.seed = r["seed"].hex().upper().encode()
        token.times = {}
        for name, count in (("Birth", r["birth"]), ("Death", r["death"])):
            when = datetime.datetime(1986, 1, 1) + datetime.timedelta(minutes=count)
            token.dates[name] = (when.year, when.month, when.day)
            token.times[name] = (when.hour, when.minute, when.second)
        token.ints.update({"Digits": r["digits"], "Interval": r["interval"], "Alg": 0, "Mode": 0,
                           "TimeDerivedSeeds": 0, "AppDerivedSeeds": 0, "LocalPIN": 0,
                           "AddPIN": r["pin"], "Keypad": r["pin"]})
        token.form_factor = u32_to_i32(0x20000001 if r["type"] == 5 else 0x10000001 if r["type"] else
                                       (0x10000004 if r["pin"] else 0x10000002))
        batch.ints["DefMode"] = batch.ints["DefTimeDerivedSeeds"] = batch.ints["DefAppDerivedSeeds"] = 0
        out.append("record")
        out += record_lines(batch, token, xml=False)
    out.append("end rc%d" % (ERR_READ if loaded else ERR_NO_MORE))
    return out
