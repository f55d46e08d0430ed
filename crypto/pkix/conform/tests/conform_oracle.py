# A second reading of the certificate conformance rules, written from their description alone,
# used as the oracle for real certificates: for every certificate it prints the findings
# (function/reason) the version-field check, the extension-list check and the conformance run
# record, in that order.
#   conform_oracle.py FILE...   PEM bundles (every certificate in them) or DER files
# Output: one line per certificate, "FILE#N DER-IN-HEX f/r f/r ...".
import base64
import datetime
import re
import sys

from make_certs import oid


def read(data, i):
    """(identifier, tag number, header length, content start, content end) of the element at i."""
    ident = data[i]
    tag = ident & 0x1F
    j = i + 1
    if tag == 0x1F:
        tag = 0
        while True:
            b = data[j]
            j += 1
            tag = (tag << 7) | (b & 0x7F)
            if not b & 0x80:
                break
    n = data[j]
    j += 1
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(data[j:j + count], "big")
        j += count
    if j + n > len(data):
        raise ValueError("element runs past its end")
    return ident, tag, j - i, j, j + n


class El:
    def __init__(self, data, i=0):
        self.data = data
        self.ident, self.tag, self.header, self.start, self.end = read(data, i)
        self.offset = i

    @property
    def content(self):
        return self.data[self.start:self.end]

    @property
    def whole(self):
        return self.data[self.offset:self.end]

    @property
    def cls(self):
        return self.ident & 0xC0

    def children(self):
        if not self.ident & 0x20:
            return []
        out, i = [], self.start
        while i < self.end:
            e = El(self.data, i)
            out.append(e)
            i = e.end
        return out

    def ctx(self, n):
        return self.cls == 0x80 and self.tag == n


def oid_bytes(dotted):
    return oid(dotted)[2:]


RECOGNISED = {oid_bytes(o): n for o, n in [
    ("2.5.29.9", 277), ("2.5.29.14", 82), ("2.5.29.15", 83), ("2.5.29.16", 84), ("2.5.29.17", 85),
    ("2.5.29.18", 86), ("2.5.29.19", 87), ("2.5.29.30", 177), ("2.5.29.31", 103), ("2.5.29.32", 89),
    ("2.5.29.33", 257), ("2.5.29.35", 90), ("2.5.29.36", 258), ("2.5.29.37", 126), ("2.5.29.54", 259),
    ("1.3.6.1.5.5.7.48.1", 207), ("1.3.6.1.5.5.7.48.2", 208)]}
ANY_POLICY = oid_bytes("2.5.29.32.0")
USER_NOTICE = oid_bytes("1.3.6.1.5.5.7.2.2")
CPS = oid_bytes("1.3.6.1.5.5.7.2.1")
TURN = datetime.datetime(2050, 1, 1, tzinfo=datetime.timezone.utc)


def parse_time(el):
    text = el.content.decode()
    digits = 2 if el.tag == 23 else 4
    m = re.fullmatch(r"(\d{%d})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?(?:\.\d+)?(Z|[+-]\d{4})" % digits, text)
    year = int(m.group(1))
    if el.tag == 23:
        year += 2000 if year < 50 else 1900
    t = datetime.datetime(year, int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5)),
                          int(m.group(6) or 0), tzinfo=datetime.timezone.utc)
    zone = m.group(7)
    if zone != "Z":
        sign = 1 if zone[0] == "+" else -1
        t -= sign * datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5]))
    return t


class Cert:
    def __init__(self, der):
        top = El(der).children()
        self.tbs = top[0]
        self.outer_alg = top[1].children()[0].content
        parts = self.tbs.children()
        k = 0
        self.version = 1
        if parts[0].ctx(0):
            self.version = int.from_bytes(parts[0].children()[0].content, "big") + 1
            k = 1
        self.serial = parts[k].content
        self.inner_alg = parts[k + 1].children()[0].content
        self.issuer = parts[k + 2].whole
        self.validity = parts[k + 3].children()
        self.subject = parts[k + 4].whole
        self.issuer_uid = self.subject_uid = None
        self.extensions = []
        for p in parts[k + 6:]:
            if p.ctx(1):
                self.issuer_uid = p.content
            elif p.ctx(2):
                self.subject_uid = p.content
            elif p.ctx(3):
                for e in p.children()[0].children():
                    f = e.children()
                    critical = len(f) == 3 and f[1].content != b"\x00"
                    self.extensions.append((f[0].content, critical, f[-1].content))

    def ext(self, dotted):
        o = oid_bytes(dotted)
        for oid, critical, value in self.extensions:
            if oid == o:
                return critical, El(value)
        return None

    def is_ca(self):
        bc = self.ext("2.5.29.19")
        if bc is None:
            return 0
        f = bc[1].children()
        if f and f[0].ident == 0x01 and len(f[0].content) == 1:
            return f[0].content[0]
        return 0

    def key_usage(self):
        ku = self.ext("2.5.29.15")
        if ku is None:
            return None
        v = ku[1].whole
        mask = v[3]
        if len(v) == 5:
            mask |= v[4] << 8
        return mask


def findings(c):
    out = []

    def add(f, r):
        out.append((f, r))

    # Version fields.
    if c.extensions and c.version < 3:
        add(102, 133)
    if c.version < 2:
        if c.subject_uid:
            add(102, 134)
        elif c.issuer_uid:
            add(102, 134)
    # The extension list.
    seen = []
    for oid, critical, _ in c.extensions:
        ident = RECOGNISED.get(oid, oid)
        if oid not in RECOGNISED and critical:
            add(106, 130)
        if ident in seen:
            add(106, 105)
        else:
            seen.append(ident)
    # The run.
    if c.outer_alg != c.inner_alg:
        add(103, 100)
    if len(c.serial) > 20:
        add(104, 101)
    if len(c.issuer) <= 4:
        add(107, 102)
    for t in c.validity:
        before = parse_time(t) < TURN
        if before and t.tag != 23:
            add(105, 103)
        elif not before and t.tag != 24:
            add(105, 104)
    e = c.ext("2.5.29.54")
    if e and not e[0]:
        add(120, 131)
    e = c.ext("2.5.29.35")
    if e:
        if e[0]:
            add(108, 107)
        f = e[1].children()
        if not f:
            add(108, 106)
        elif f[0].cls != 0x80:
            add(108, 99)
        elif f[0].tag != 0:
            add(108, 106)
    e = c.ext("2.5.29.14")
    if e is None and c.is_ca() == 255:
        add(109, 108)
    elif e and e[0]:
        add(109, 109)
    ku = c.key_usage()
    if ku is not None:
        if ku == 0:
            add(110, 112)
        if ku & 0x04 and c.is_ca() == 0:
            add(110, 110)
    e = c.ext("2.5.29.32")
    if e:
        policies(e[1], add)
    if len(c.subject) <= 4:
        e = c.ext("2.5.29.17")
        if e is None:
            add(113, 115)
        else:
            if not e[0]:
                add(113, 116)
            if not e[1].children():
                add(113, 139)
    e = c.ext("2.5.29.9")
    if e and e[0]:
        add(114, 117)
    e = c.ext("2.5.29.19")
    if e:
        ca = c.is_ca()
        f = e[1].children()
        if f and f[0].ident == 0x01:
            f = f[1:]
        path = int.from_bytes(f[0].content, "big", signed=True) if f else None
        bits = ku or 0
        if path is not None and path < 0:
            add(115, 140)
        if path is not None and (not bits & 0x04 or ca == 0):
            add(115, 119)
        if bits & 0x80 and ca == 255 and not e[0]:
            add(115, 120)
    e = c.ext("2.5.29.30")
    if e:
        name_constraints(c, e, add)
    e = c.ext("2.5.29.36")
    if e:
        if not e[0]:
            add(117, 127)
        if not e[1].children():
            add(117, 126)
    e = c.ext("2.5.29.31")
    if e:
        distribution_points(e[1], add)
    e = c.ext("1.3.6.1.5.5.7.1.1")
    if e and e[0]:
        add(119, 132)
    e = c.ext("2.5.29.46")
    if e:
        if e[0]:
            add(121, 146)
        for p in e[1].children():
            for f in p.children():
                if f.cls != 0x80:
                    add(121, 99)
                elif f.tag != 0:
                    add(121, 147)
    return out


def policies(value, add):
    infos = value.children()
    if not infos:
        add(112, 136)
    seen = set()
    for info in infos:
        parts = info.children()
        if not parts:
            add(112, 136)
            continue
        pid = parts[0].content
        if pid in seen:
            add(112, 113)
        seen.add(pid)
        if len(parts) < 2:
            continue
        for q in parts[1].children():
            qp = q.children()
            if len(qp) < 2:
                add(112, 99)
            elif qp[0].content == USER_NOTICE:
                for part in qp[1].children():
                    if not (part.cls == 0 and part.tag in (16, 12, 22)):
                        add(112, 138)
            elif qp[0].content != CPS and pid == ANY_POLICY:
                add(112, 114)


def name_constraints(c, e, add):
    if c.is_ca() == 0:
        add(116, 121)
    if not e[0]:
        add(116, 122)
    trees = e[1].children()
    if not trees:
        add(116, 123)
        return
    for subtrees in trees:
        if not subtrees.children():
            add(116, 141)
        for subtree in subtrees.children():
            f = subtree.children()
            if not f:
                add(116, 141)
            for bound in f[1:]:
                if bound.ctx(0):
                    if len(bound.content) != 1:
                        add(116, 124)
                    if bound.content and bound.content[0] != 0:
                        add(116, 124)
                elif bound.ctx(1):
                    add(116, 124)
                else:
                    add(116, 99)


def distribution_points(value, add):
    points = value.children()
    if not points:
        add(118, 142)
        return
    for point in points:
        fields = point.children()
        if not fields:
            add(118, 128)
            continue
        named = issuer = relative = False
        for f in fields:
            if f.cls != 0x80:
                add(118, 99)
                add(118, 99)
                add(118, 99)
            elif f.tag == 0:
                named = True
                inner = f.children()
                if not inner:
                    add(118, 143)
                elif inner[0].cls != 0x80:
                    add(118, 99)
                elif inner[0].tag == 1:
                    relative = True
            elif f.tag == 2:
                issuer = True
                names = f.children()
                if not names:
                    add(118, 99)
                elif len(names) > 1 and relative:
                    add(118, 129)
        if not named and not issuer:
            add(118, 128)


def certificates(path):
    data = open(path, "rb").read()
    if b"-----BEGIN" in data:
        blocks = re.findall(rb"-----BEGIN CERTIFICATE-----(.*?)-----END CERTIFICATE-----", data, re.S)
        return [base64.b64decode(b"".join(b.split())) for b in blocks]
    return [data]


for path in sys.argv[1:]:
    for n, der in enumerate(certificates(path)):
        found = findings(Cert(der))
        print(f"{path}#{n}", der.hex(), *[f"{f}/{r}" for f, r in found])
