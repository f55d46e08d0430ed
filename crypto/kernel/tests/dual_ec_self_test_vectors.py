#!/usr/bin/python3
"""Writes the known answers of the elliptic-curve generator's self-test (kernel/rand/
dual_ec_vectors.cpp) with the second implementation dual_ec_reference.py: the published test
data for this generator are not given, so the expected values come from that implementation,
run on fixed entropy inputs.

Instantiate vectors: entropy input || nonce from the start of the vector's entropy bytes,
the personalisation empty or one byte, SHA-256; the expected s.
Generate vectors: instantiated the same way, s then set to 01 AA AA ..., the continuous test
off, prediction resistance off or on (the reseed takes the next entropy bytes), the
additional input empty or one byte, 64 bytes asked; the expected output and s after.
"""
import dual_ec_reference as ref

CURVES = [("P-256", 128), ("P-384", 192), ("P-521", 256)]
PERS = [b"", b"\x5a"]


def entropy_for(strength):
    total = (strength // 8) * 2 + strength // 16
    return bytes((i * 37 + strength) & 0xFF for i in range(total))


def instantiated(curve, strength, pers):
    e = entropy_for(strength)
    eb, nb = (strength + 7) // 8, (strength // 2 + 7) // 8
    d = ref.DualEc(curve, "sha256")
    d.instantiate(e[:eb], e[eb:eb + nb], pers)
    return d, e[eb + nb:]


def main():
    print("// instantiate: curve, strength, personalisation, entropy, expected s")
    for curve, strength in CURVES:
        for pers in PERS:
            d, _ = instantiated(curve, strength, pers)
            print(curve, strength, pers.hex() or "-", entropy_for(strength).hex(), d.s.to_bytes(d.sbytes, "big").hex())
    print("// generate: curve, strength, prediction, additional input, entropy, output, expected s")
    for curve, strength in CURVES:
        for pers in PERS:
            for pr in (0, 1):
                d, rest = instantiated(curve, strength, b"")
                d.s = int.from_bytes(b"\x01" + b"\xaa" * (d.sbytes - 1), "big")
                d.fresh = False
                out = d.generate(64, pers, rest[: (strength + 7) // 8] if pr else None, False)
                print(curve, strength, pr, pers.hex() or "-", entropy_for(strength).hex(), out.hex(),
                      d.s.to_bytes(d.sbytes, "big").hex())


def cpp():
    """The C++ table file, as kernel/rand/dual_ec_vectors.cpp holds it."""
    lines = [
        "// Known answers of the elliptic-curve generator's self-test. Written by",
        "// crypto/kernel/tests/dual_ec_self_test_vectors.py (--cpp) with the second implementation",
        "// dual_ec_reference.py: the published test data for this generator are not given.",
        "",
        "#include \"kernel/rand/dual_ec_vectors.h\"",
        "",
        "const ZI_DUAL_EC_INSTANTIATE_VECTOR zi_dual_ec_instantiate_vectors[ZI_DUAL_EC_INSTANTIATE_COUNT] = {",
    ]
    titles = {"P-256": "P256", "P-384": "P384", "P-521": "P521"}
    for curve, strength in CURVES:
        for pers in PERS:
            d, _ = instantiated(curve, strength, pers)
            title = "SHA256 - %s: %s" % (titles[curve], "One Byte String" if pers else "Empty String")
            lines.append('    {"%s", %d, "%s", "%s", "%s"},' % (title, strength, pers.hex(), entropy_for(strength).hex(),
                                                           d.s.to_bytes(d.sbytes, "big").hex()))
    lines.append("};")
    lines.append("")
    lines.append("const ZI_DUAL_EC_GENERATE_VECTOR zi_dual_ec_generate_vectors[ZI_DUAL_EC_GENERATE_COUNT] = {")
    for curve, strength in CURVES:
        for pers in PERS:
            for pr in (0, 1):
                d, rest = instantiated(curve, strength, b"")
                d.s = int.from_bytes(b"\x01" + b"\xaa" * (d.sbytes - 1), "big")
                d.fresh = False
                out = d.generate(64, pers, rest[: (strength + 7) // 8] if pr else None, False)
                title = "SHA256 - %s: %s %s" % (titles[curve], "One Byte String" if pers else "Empty String",
                                                 "Pred" if pr else "No Pred")
                lines.append('    {"%s", %d, %d, "%s", "%s", "%s", "%s"},' % (
                    title, strength, pr, pers.hex(), entropy_for(strength).hex(), out.hex(),
                    d.s.to_bytes(d.sbytes, "big").hex()))
    lines.append("};")
    print("\n".join(lines))


if __name__ == "__main__":
    import sys
    cpp() if "--cpp" in sys.argv else main()
