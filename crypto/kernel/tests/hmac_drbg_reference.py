#!/usr/bin/python3
"""HMAC_DRBG written from NIST SP 800-90A (section 10.1.2), independent of the C++ code.

Readings of this system's rules, written down here because the standard does not fix them:
- instantiate takes the entropy input, then the nonce, then the personalisation string;
- with its continuous test on, the generator computes one block after instantiation that is
  kept for comparison and never output (the "withheld first block"); with the test off every
  block is output;
- a reseed updates with (entropy input, additional input) and sets the counter to 1;
- with prediction resistance on, generate reseeds first with the additional input, which is
  then consumed, so the update after the blocks runs without provided data.

Reads commands as JSON lines on standard input and writes one JSON answer per command:
  {"digest": "sha256", "op": "instantiate", "entropy": hex, "nonce": hex, "pers": hex}
  {"op": "state", "K": hex, "V": hex}               (sets K and V directly)
  {"op": "reseed", "entropy": hex, "add": hex}
  {"op": "generate", "n": int, "add": hex, "withhold": bool, "pr_entropy": hex or null}
Each answer is one line "K V OUT" of hex (OUT is "-" when the command gives no output).
"""
import hashlib
import hmac
import json
import sys


class HmacDrbg:
    def __init__(self, digest):
        self.digest = digest
        self.outlen = hashlib.new(digest).digest_size
        self.K = bytes(self.outlen)
        self.V = b"\x01" * self.outlen
        self.first_held = False

    def _hmac(self, key, data):
        return hmac.new(key, data, self.digest).digest()

    def update(self, provided):
        self.K = self._hmac(self.K, self.V + b"\x00" + provided)
        self.V = self._hmac(self.K, self.V)
        if provided:
            self.K = self._hmac(self.K, self.V + b"\x01" + provided)
            self.V = self._hmac(self.K, self.V)

    def instantiate(self, entropy, nonce, pers):
        self.K = bytes(self.outlen)
        self.V = b"\x01" * self.outlen
        self.update(entropy + nonce + pers)
        self.first_held = False

    def reseed(self, entropy, add):
        self.update(entropy + add)

    def generate(self, n, add, withhold, pr_entropy):
        if pr_entropy is not None:
            self.reseed(pr_entropy, add)
            add = b""
        if add:
            self.update(add)
        out = b""
        while len(out) < n:
            self.V = self._hmac(self.K, self.V)
            if withhold and not self.first_held:
                self.first_held = True
                continue
            out += self.V
        self.update(add)
        return out[:n]


def main():
    drbg = None
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        cmd = json.loads(line)
        if "digest" in cmd:
            drbg = HmacDrbg(cmd["digest"])
        op = cmd["op"]
        out = None
        if op == "instantiate":
            drbg.instantiate(bytes.fromhex(cmd["entropy"]), bytes.fromhex(cmd["nonce"]), bytes.fromhex(cmd["pers"]))
        elif op == "state":
            drbg.K = bytes.fromhex(cmd["K"])
            drbg.V = bytes.fromhex(cmd["V"])
        elif op == "reseed":
            drbg.reseed(bytes.fromhex(cmd["entropy"]), bytes.fromhex(cmd["add"]))
        elif op == "generate":
            pr = cmd.get("pr_entropy")
            out = drbg.generate(cmd["n"], bytes.fromhex(cmd["add"]), cmd["withhold"],
                                None if pr is None else bytes.fromhex(pr))
        else:
            raise SystemExit("unknown op " + op)
        print(drbg.K.hex(), drbg.V.hex(), "-" if out is None else out.hex(), flush=True)


if __name__ == "__main__":
    main()
