#!/usr/bin/python3
"""Compares whole token batch files of the C++ library with tkn_file_model.py.

Usage: compare_files.py --driver PATH --header PATH [--cases N] [--seed S]

For each generated batch (XML or compact, plain or wrapped, with chosen entropy) both sides
write the file from the same setter calls; the files must be equal byte for byte. Each
side then reads the other's file and prints what the getters answer (one line per value:
"open", the header, then per record "record" and its values, then "end" with the end code);
the printed lines must be equal. Exit status 0 when every case agrees.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import tkn_crypto_oracle as ref  # noqa: E402
import tkn_file_model as model  # noqa: E402


def hx(b):
    return b.hex() if b else "-"


def load_constants(path):
    text = open(path).read()
    model.SCRAMBLE_MASK = int(re.search(r"kTknScrambleMask\s*=\s*0x([0-9A-Fa-f]+)", text).group(1), 16)

    def table(name):
        body = re.search(name + r"\[\d+\]\s*=\s*\{([^}]*)\}", text).group(1)
        return [int(x) for x in re.findall(r"-?\d+", body)]

    model.WRAP_OFFSETS = table("kTknWrapOffsets")
    model.WRAP_COUNTER_TABLE = table("kTknWrapCounterTable")
    assert len(model.WRAP_OFFSETS) == 96 and len(model.WRAP_COUNTER_TABLE) == 68


class Generator:
    """One batch: the script lines for the driver and the same calls on the model."""

    def __init__(self, rng):
        self.rng = rng

    def text(self, lo, hi, alphabet=b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 <>&-_."):
        return bytes(self.rng.choice(alphabet) for _ in range(self.rng.randint(lo, hi)))

    def date(self, lo=1990, hi=2016):
        return (self.rng.randint(lo, hi), self.rng.randint(1, 12), self.rng.randint(1, 28))

    def batch(self):
        rng = self.rng
        script = []
        b = model.Batch()
        xml = rng.random() < 0.7
        wrapped = xml and rng.random() < 0.3
        entropy = bytes(rng.randrange(256) for _ in range(16 + (3096 if wrapped else 0)))
        script.append("entropy %s" % entropy.hex())
        if wrapped:
            script.append("wrap")
        b.input1 = self.text(0, 40) if rng.random() < 0.8 else b""
        b.input2 = self.text(0, 10) if rng.random() < 0.5 else b""
        script.append("open %s %s" % (hx(b.input1), hx(b.input2)))
        if xml:
            b.flavour = 1
            script.append("flavour 1")
        for name in ("Origin", "Dest", "Purpose", "FirstToken", "LastToken"):
            if rng.random() < 0.5:
                limit = {"Purpose": 128, "FirstToken": 12, "LastToken": 12}.get(name, 32)
                value = self.text(1, limit)
                b.texts[name] = value
                script.append("htext %s %s" % (name, hx(value)))
        if rng.random() < 0.3:
            b.texts["Comment"] = self.text(1, 256)
            script.append("comment %s" % hx(b.texts["Comment"]))
        name = self.text(1, 32)
        model.set_name(b, name, entropy[:16])
        script.append("htext Name %s" % hx(name))
        if rng.random() < 0.5:
            b.version = rng.randint(-5, 20)
            script.append("hint Version %d" % b.version)
        if rng.random() < 0.5:
            b.num_tokens = rng.randint(0, 1000)
            script.append("hint NumTokens %d" % b.num_tokens)
        ranges = {"DefDigits": (4, 8), "DefInterval": (10, 86400), "DefAlg": (0, 1), "DefMode": (0, 3),
                  "DefPrecision": (0, 86400), "DefSmallWin": (0, 43200), "DefMediumWin": (0, 43200),
                  "DefLargeWin": (0, 43200), "DefProtLevel": (0, 5)}
        for field in model.HEADER_INTS:
            if field == "DefLocalPIN" or rng.random() < 0.5:
                continue
            lo, hi = ranges.get(field, (-100, 100000))
            if field == "DefDigits" and not xml:
                lo, hi = 4, 8
            value = rng.randint(lo, hi)
            b.ints[field] = value
            script.append("hdef %s %d" % (field, value))
        if not xml and b.ints["DefDigits"] == -1:
            b.ints["DefDigits"] = 6
            script.append("hdef DefDigits 6")
        if rng.random() < 0.3:
            b.ints["DefLocalPIN"] = rng.randint(0, 9)
            script.append("deflocalpin %d" % b.ints["DefLocalPIN"])
        if rng.random() < 0.5:
            b.form_factor = rng.choice([0x20000001, 0x10000001, 0x10000004, rng.randrange(1 << 32)])
            b.form_factor = model.u32_to_i32(b.form_factor)
            script.append("hdef DefFormFactor %d" % b.form_factor)
        for field in ("DefBirth", "DefDeath"):
            if rng.random() < 0.5:
                ymd = self.date()
                b.dates[field] = ymd
                script.append("hdate %s %d %d %d" % ((field,) + ymd))
        # A header and a record each fit one 30000-byte buffer; a record read piecewise 15000.
        attributes = rng.choice([0, 0, 1, 3, 100]) if xml else 0
        for _ in range(attributes):
            value = self.text(0, 600 if attributes < 10 else 40)
            an, av, flag = self.text(1, 48, b"abcdefghijklmnopqrstuvwxyz"), value, rng.randint(0, 1)
            model.add_batch_attribute(b, an, av, flag)
            script.append("battr %s %s %d" % (hx(an), hx(av), flag))
        count = rng.choice([0, 1, 2, 5, 20]) if not wrapped else rng.choice([1, 3])
        for i in range(count):
            self.record(b, script, xml)
        return b, script, wrapped, entropy

    def record(self, b, script, xml):
        rng = self.rng
        t = model.Token()
        sn = self.text(1, 12, b"0123456789") if xml else b"%08X" % rng.randrange(1 << 32)
        model.set_sn(b, t, sn)
        script.append("sn %s" % hx(sn))
        block = bytes(rng.randrange(256) for _ in range(256))
        bits = rng.choice([64, 128, 160])
        model.set_seed(t, block, bits)
        script.append("seed %s %d" % (block.hex(), bits))
        ranges = {"Digits": (4, 8), "Interval": (10, 86400), "Alg": (0, 1), "Mode": (0, 3)}
        for field in ("Digits", "Interval", "Alg", "Mode", "AddPIN", "PinType", "TimeDerivedSeeds",
                      "AppDerivedSeeds", "FormFactor"):
            if rng.random() < 0.4:
                lo, hi = ranges.get(field, (-3, 100000))
                if field == "Interval" and rng.random() < 0.5:
                    value = rng.choice(model.INTERVALS + [b.ints["DefInterval"] if b.ints["DefInterval"] > 0 else 60])
                elif field == "FormFactor":
                    value = model.u32_to_i32(rng.choice([0x20000001, 0x10000001, 0x10000002, rng.randrange(1 << 32)]))
                else:
                    value = rng.randint(lo, hi)
                model.set_record_int(b, t, field, value)
                script.append("rint %s %d" % (field, value))
        for field in ("Birth", "Death"):
            if rng.random() < 0.5:
                ymd = self.date()
                model.set_record_date(b, t, field, ymd)
                script.append("rdate %s %d %d %d" % ((field,) + ymd))
        if xml:
            for field in model.RAW_RECORD_INTS:
                if rng.random() < 0.3:
                    t.ints[field] = rng.randint(-2, 50000)
                    script.append("rraw %s %d" % (field, t.ints[field]))
            for field, limit in (("UserFirstName", 24), ("UserLastName", 24), ("UserLogin", 48)):
                if rng.random() < 0.4:
                    t.texts[field] = self.text(1, limit)
                    script.append("rtext %s %s" % (field, hx(t.texts[field])))
            attributes = rng.choice([0, 0, 1, 2, 5, 50])
            for _ in range(attributes):
                an = self.text(1, 48, b"abcdefghijklmnopqrstuvwxyz")
                av, flag = self.text(0, 520 if attributes < 10 else 40), rng.randint(0, 1)
                model.add_token_attribute(t, an, av, flag)
                script.append("tattr %s %s %d" % (hx(an), hx(av), flag))
        b.tokens.append(t)
        script.append("write")


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--cases", type=int, default=60)
    parser.add_argument("--seed", type=int, default=38)
    args = parser.parse_args()
    load_constants(args.header)
    gen = Generator(random.Random(args.seed))
    failures = 0
    kinds = {}
    with tempfile.TemporaryDirectory() as folder:
        for case in range(args.cases):
            batch, script, wrapped, entropy = gen.batch()
            kind = ("xml" if batch.flavour else "compact") + (" wrapped" if wrapped else "")
            kinds[kind] = kinds.get(kind, 0) + 1
            script_path = os.path.join(folder, "script%d" % case)
            ours = os.path.join(folder, "lib%d.tvtid" % case)
            theirs = os.path.join(folder, "model%d.tvtid" % case)
            with open(script_path, "w") as f:
                f.write("\n".join(script) + "\n")
            result = run([args.driver, "write", script_path, ours])
            if result.returncode != 0:
                print("case %d: the library could not write: %s" % (case, result.stderr.strip()))
                failures += 1
                continue
            written = model.write_file(batch, entropy[16:] if wrapped else None)
            with open(theirs, "wb") as f:
                f.write(written)
            with open(ours, "rb") as f:
                library_bytes = f.read()
            if library_bytes != written:
                failures += 1
                print("case %d (%s): files differ (%d and %d bytes)" % (case, kind, len(library_bytes), len(written)))
                if not wrapped:
                    for i, (x, y) in enumerate(zip(library_bytes, written)):
                        if x != y:
                            print("  first difference at %d:\n  library %r\n  model   %r"
                                  % (i, library_bytes[max(0, i - 60):i + 60], written[max(0, i - 60):i + 60]))
                            break
                continue
            # Each side reads the other's file.
            lib_read = run([args.driver, "read", theirs, "1" if wrapped else "0", hx(batch.input1), hx(batch.input2)])
            model_read = model.read_file(library_bytes, batch.input1, batch.input2, wrapped)
            got = lib_read.stdout.splitlines()
            if got != model_read:
                failures += 1
                print("case %d (%s): readings differ" % (case, kind))
                for a, b in zip(got, model_read):
                    if a != b:
                        print("  library %s\n  model   %s" % (a[:200], b[:200]))
                        break
                if len(got) != len(model_read):
                    print("  %d and %d lines" % (len(got), len(model_read)))
    print("cases:", ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    print("%d of %d agree" % (args.cases - failures, args.cases))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
