#!/usr/bin/python3
"""Compares the C++ token batch file keys, ciphers and MACs with tkn_crypto_oracle.py.

Usage: compare.py --driver PATH --header PATH [--cases N] [--seed S]

The driver reads one request per line (operation and hexadecimal arguments, "-" for an
empty one) and answers one line of hexadecimal results; see tkn_crypto_driver.cpp. The
purpose constants and the scramble mask are read from the library's header and must equal
the model's. Exit status 0 when every case agrees.
"""

import argparse
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import tkn_crypto_oracle as ref  # noqa: E402


def hx(b):
    return b.hex() if b else "-"


class Cases:
    def __init__(self, rng):
        self.rng = rng

    def rand(self, n):
        return bytes(self.rng.randrange(256) for _ in range(n))

    def text(self, lo, hi, alphabet=None):
        n = self.rng.randint(lo, hi)
        if alphabet:
            return bytes(self.rng.choice(alphabet) for _ in range(n))
        return bytes(self.rng.randrange(1, 256) for _ in range(n))

    def mac(self):
        key, iv = self.rand(16), self.rand(16)
        while True:
            pieces = [self.rand(self.rng.choice([0, 1, 3, 7, 15, 16, 17, 20, 31, 32, 33, 47, 64]))
                      for _ in range(self.rng.randint(1, 6))]
            if any(pieces):
                break
        return ["mac", hx(key), hx(iv)] + [hx(p) for p in pieces], ref.cbc_mac(key, iv, *pieces).hex()

    def ctr(self):
        key = self.rand(16)
        counter = self.rng.choice([self.rand(16), self.rand(13) + b"\x00\xff\xff", b"\xff" * 16,
                                   self.rand(8) + b"\xff" * 8])
        data = self.rand(self.rng.randint(0, 70))
        out, after = ref.ctr_transform(key, data, counter)
        return ["ctr", hx(key), hx(counter), hx(data)], f"{hx(out)} {hx(after)}"

    def b64e(self):
        data = self.rand(self.rng.randint(1, 40))
        cap = self.rng.randint(0, 60)
        return ["b64e", str(cap), hx(data)], hx(ref.base64_encode(data, cap))

    def b64d(self):
        data = self.rand(self.rng.randint(1, 40))
        full = ref.base64_encode(data, 1000)
        text = full[:self.rng.randint(1, len(full))]
        cap = self.rng.randint(1, 45)
        return ["b64d", str(cap), hx(text)], hx(ref.base64_decode(text, cap))

    def derive(self):
        purpose, text = self.text(0, 40), self.text(0, 40)
        key, const = self.rand(16), self.rand(16)
        return (["derive", hx(purpose), hx(text), hx(key), hx(const)],
                ref.derive_key(purpose, text, key, const).hex())

    def keys(self):
        secret = self.rand(16)
        if self.rng.random() < 0.5:
            name = self.text(0, 32)
            enc, mac = ref.derive_batch_keys(secret, name)
            return ["batchkeys", hx(secret), hx(name)], f"{enc.hex()} {mac.hex()}"
        serial = self.text(0, 12)
        enc, mac = ref.derive_token_keys(secret, serial)
        return ["tokenkeys", hx(secret), hx(serial)], f"{enc.hex()} {mac.hex()}"

    def secret_inputs(self):
        def maybe_empty(lo, hi):
            return b"" if self.rng.random() < 0.3 else self.text(lo, hi)
        return [maybe_empty(1, 32), maybe_empty(1, 32), self.text(0, 32), self.text(0, 32), self.text(0, 32)]

    def secretkey(self):
        ins = self.secret_inputs()
        return ["secretkey"] + [hx(x) for x in ins], ref.derive_secret_key(*ins).hex()

    def encsecret(self):
        secret = self.rand(16)
        ins = self.secret_inputs()
        return ["encsecret", hx(secret)] + [hx(x) for x in ins], hx(ref.encrypt_secret(secret, *ins))

    def decsecret(self):
        text = ref.base64_encode(self.rand(16), 24)
        ins = self.secret_inputs()
        return ["decsecret", hx(text)] + [hx(x) for x in ins], hx(ref.decrypt_secret(text, *ins))

    def encvalue(self):
        cap = self.rng.randint(1, 400)
        data = self.rand(self.rng.randint(1, 300))
        key = self.rand(16)
        a, b = self.text(0, 12), self.text(0, 12)
        return (["encvalue", str(cap), hx(data), hx(key), hx(a), hx(b)],
                hx(ref.encrypt_value(data, cap, key, a, b)))

    def decvalue(self):
        data = self.rand(self.rng.randint(1, 300))
        text = ref.base64_encode(data, 1000)
        cap = self.rng.randint(1, 320)
        key = self.rand(16)
        a, b = self.text(0, 12), self.text(0, 12)
        return (["decvalue", str(cap), hx(text), hx(key), hx(a), hx(b)],
                hx(ref.decrypt_value(text, cap, key, a, b)))

    def treemac(self):
        names = [b"SN", b"Seed", b"Digits", b"TokenMAC", b"HeaderMAC", b"KeyMAC", b"MACData", b"Name",
                 b"Attributes", b"X"]
        printable = bytes(range(33, 127))
        root = self.rng.choice([b"TKN", b"TKNHeader"])
        items = [(0, root, b"")]
        for _ in range(self.rng.randint(1, 12)):
            level = self.rng.choice([1, 1, 2]) if items[-1][0] >= 1 else 1
            text = b"" if self.rng.random() < 0.15 else self.text(1, 60)
            items.append((level, self.rng.choice(names), text.replace(b",", b";")))
        key, iv = self.rand(16), self.rand(16)
        stack, elements = [], []
        for level, name, text in items:
            stack = stack[:level] + [name]
            elements.append((list(stack), text))
        expected = ref.tree_mac(elements, key, iv)
        if expected is None:
            return None
        args = ["treemac", hx(key), hx(iv)] + [f"{lv},{hx(n)},{hx(t)}" for lv, n, t in items]
        del printable
        return args, expected.hex()

    def scramble(self, mask):
        block = self.rand(72)
        return ["scramble", hx(block)], hx(ref.scramble_words(block, mask))


def header_constants(path):
    text = open(path).read()

    def bytes_of(name):
        m = re.search(name + r"\[16\]\s*=\s*\{([^}]*)\}", text)
        return bytes(int(x, 16) for x in re.findall(r"0x([0-9a-fA-F]{2})", m.group(1)))

    mask = int(re.search(r"kTknScrambleMask\s*=\s*0x([0-9A-Fa-f]+)", text).group(1), 16)
    return {"BatchEncrypt": bytes_of("kTknBatchEncryptConstant"), "BatchMAC": bytes_of("kTknBatchMacConstant"),
            "TokenEncrypt": bytes_of("kTknTokenEncryptConstant"), "TokenMAC": bytes_of("kTknTokenMacConstant")}, mask


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--cases", type=int, default=4000)
    parser.add_argument("--seed", type=int, default=31)
    args = parser.parse_args()

    constants, mask = header_constants(args.header)
    model = {"BatchEncrypt": ref.BATCH_ENCRYPT_CONST, "BatchMAC": ref.BATCH_MAC_CONST,
             "TokenEncrypt": ref.TOKEN_ENCRYPT_CONST, "TokenMAC": ref.TOKEN_MAC_CONST}
    if constants != model:
        print("purpose constants differ between the header and the model")
        return 1

    cases = Cases(random.Random(args.seed))
    cheap = [cases.mac, cases.ctr, cases.b64e, cases.b64d, cases.derive, cases.keys, cases.encvalue,
             cases.decvalue, cases.treemac, lambda: cases.scramble(mask)]
    slow = [cases.secretkey, cases.encsecret, cases.decsecret]
    requests = []
    for i in range(args.cases):
        case = cheap[i % len(cheap)]()
        if case is not None:
            requests.append(case)
    for i in range(max(30, args.cases // 100)):
        requests.append(slow[i % len(slow)]())

    proc = subprocess.run([args.driver], input="".join(" ".join(r) + "\n" for r, _ in requests),
                          capture_output=True, text=True, check=False)
    answers = proc.stdout.splitlines()
    if proc.returncode != 0 or len(answers) != len(requests):
        print(f"driver failed: status {proc.returncode}, {len(answers)} answers for {len(requests)}")
        print(proc.stderr)
        return 1
    failures = 0
    counts = {}
    for (request, expected), got in zip(requests, answers):
        counts[request[0]] = counts.get(request[0], 0) + 1
        if got != expected:
            failures += 1
            if failures <= 20:
                print("MISMATCH", " ".join(request)[:300])
                print("  model  ", expected)
                print("  library", got)
    print("cases per operation:", ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print(f"{len(requests) - failures} of {len(requests)} agree")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
