// EC parameter generation: the request checks, and curves from the stored table written as a
// parameter record that OpenSSL's `ecparam -check` accepts, with the cofactor and reduction
// polynomial the table fixes for degrees 163 and 233.

#include "base/mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_paramgen.h"
#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include "EcParamgenFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace zel::test {
namespace {

// Turns curve requests into domain parameters and has independent programs judge the result. A
// request goes through a prime or binary init and then a run with the fixture's shared memory,
// byte generator and context. The run hands back a pointer to the context's own output, so a
// record must be read before the context is freed or used again. Finished records go to OpenSSL as
// DER or to pari-gp as a script, while other tests cover refused requests, stop callbacks and the
// packed reduction polynomials.
class EcParamgen : public EcParamgenFixture<> {
protected:
    EcParamgen() : EcParamgenFixture("parameter generation") {}
};

// Leading zero bytes stay in the text, two digits each, so a zero coefficient of L bytes compares
// equal to 2L zeros.
std::string hexOf(const ZI_EC_BYTES& s) { return toHex(Bytes(s.data, s.data + s.length)); }

TEST_F(EcParamgen, RequestChecksRefuseSizesAndFieldTypes) {
    struct Row {
        // In the rows below, the second to fifth values are fieldType, fieldBits, orderBits and
        // cofactorBound.
        Z_EC_PARAMGEN_REQUEST request;
        bool binary;
        int expected;
    };
    // The rows sit on both sides of each limit: 64 to 521 bits pass for prime fields and 64 to 571
    // for binary ones, the order may be as long as the field (521, 521) but not longer, and a
    // cofactor bound passes at 1 and 255 but not at 0 or 256. A size out of range gives 7, a field
    // type of the wrong family 15.
    const Row rows[] = {
        {{1, 0, 63, 60, 4, 0}, false, 7},     // field below 64 bits
        {{1, 0, 256, 0, 4, 0}, false, 7},     // no order bits
        {{1, 0, 256, 250, 256, 0}, false, 7}, // cofactor bound above 255
        {{1, 1, 256, 250, 4, 0}, false, 15},  // a binary field type
        {{1, 0, 522, 500, 4, 0}, false, 7},
        {{1, 0, 256, 257, 4, 0}, false, 7},   // order longer than the field
        {{1, 0, 521, 521, 255, 0}, false, 0},
        {{1, 0, 64, 1, 1, 0}, false, 0},
        {{1, 0, 163, 160, 4, 1}, true, 15},   // a prime field type
        {{1, 3, 163, 160, 4, 1}, true, 15},
        {{1, 2, 63, 60, 4, 1}, true, 7},
        {{1, 2, 572, 560, 4, 1}, true, 7},
        {{1, 1, 163, 160, 0, 1}, true, 7},
        {{1, 2, 571, 570, 255, 1}, true, 0},
        {{1, 1, 64, 60, 4, 0}, true, 0},
    };
    for (const Row& row : rows) {
        // A new context for each row, so the state checked below comes from this init alone.
        Z_EC_PARAMGEN_CTX c{};
        const int rc = row.binary ? zi_ec_paramgen_binary_init(&c, mem, &row.request)
                                  : zi_ec_paramgen_prime_init(&c, mem, &row.request);
        EXPECT_EQ(rc, row.expected) << row.request.fieldType << " " << row.request.fieldBits << " "
                                    << row.request.orderBits << " " << row.request.cofactorBound;
        // A refused request must leave the context as if init had never been called.
        EXPECT_EQ(c.state, rc == 0 ? ZI_EC_PARAMGEN_READY : ZI_EC_PARAMGEN_NEW);
    }
}

TEST_F(EcParamgen, TheDriverNeedsItsSetUp) {
    Z_EC_CURVE_RECORD* out = nullptr;
    // The fixture only zeroes ctx, so this run comes before any init; it must fail without writing
    // to out.
    EXPECT_EQ(zi_ec_paramgen_binary_run2(&ctx, &out, random, nullptr), 11);
    EXPECT_EQ(out, nullptr);
}

// The DER of a generated record through the EC module's codec, checked and printed by OpenSSL.
std::string opensslCheck(const Z_EC_CURVE_RECORD* record, Z_MEM* mem) {
    Z_EC_DOMAIN domain{};
    // Only the curve is filled in; the rest of the domain keeps its zero values.
    domain.curve = *record;
    std::uint32_t length = 0;
    // With no buffer the encoder only reports the length, which then sizes the buffer for the
    // second call. EXPECT is used because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(zi_ec_params_der_encode(mem, &domain, nullptr, 0, &length), 0);
    Bytes der(length);
    EXPECT_EQ(zi_ec_params_der_encode(mem, &domain, der.data(), length, &length), 0);
    // This must be a writable array, since mkstemp replaces the X characters in place and the
    // later steps use the resulting name.
    char path[] = "/tmp/zel-ecparamgen-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // openssl opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()),
                                                static_cast<std::streamsize>(der.size()));
    const ProcessResult r = runProcess({"openssl", "ecparam", "-inform", "DER", "-in", path, "-check", "-text",
                                        "-noout"});
    std::remove(path);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    // Both streams are returned, so callers find the verdict and the printed parameters whichever
    // stream carries them.
    return r.out + r.err;
}

TEST_F(EcParamgen, StoredCurvesPassOpensslsCheckWithTheFixedPolynomialAndCofactor) {
    struct Row {
        std::int32_t m;
        const char* basis;     // how OpenSSL names the reduction polynomial's shape
        const char* cofactor;
        std::size_t fieldBytes;
    };
    for (const Row& row : {Row{163, "Basis Type: ppBasis", " 12 (0xc)", 21},
                           Row{233, "Basis Type: tpBasis", " 4 (0x4)", 30}}) {
        SCOPED_TRACE(row.m);
        // Asking for m - 7 order bits leaves room for the cofactor: for m = 163, about 2^163
        // points divided by 12 give an order of about 160 bits, above the 156 requested.
        const Z_EC_PARAMGEN_REQUEST request{1, 2, row.m, row.m - 7, 255, 1};
        ASSERT_EQ(zi_ec_paramgen_binary_init(&ctx, mem, &request), 0);
        Z_EC_CURVE_RECORD* out = nullptr;
        ASSERT_EQ(zi_ec_paramgen_binary_run2(&ctx, &out, random, nullptr), 0);
        ASSERT_EQ(out, &ctx.output);
        const std::size_t L = static_cast<std::size_t>((row.m + 7) / 8);
        // The polynomial has m + 1 bits, so 164 bits take 21 bytes and 234 bits take 30.
        EXPECT_EQ(out->curve.field.length, row.fieldBytes);
        EXPECT_EQ(out->curve.a.length, L);
        EXPECT_EQ(hexOf(out->curve.a), std::string(2 * L, '0'));
        EXPECT_EQ(out->curve.b.length, L);
        // The base point is uncompressed, the byte 04 and then x and y at full width: 43 bytes for
        // m = 163.
        EXPECT_EQ(out->curve.base.length, 2 * L + 1);
        EXPECT_EQ(out->curve.base.data[0], 0x04);
        EXPECT_EQ(out->curve.cofactor.length, 1u);
        EXPECT_EQ(out->curve.fieldType, 2);
        EXPECT_EQ(zi_ec_arith_of(out), zi_ec_binary_arith());
        const std::string text = opensslCheck(out, mem);
        EXPECT_NE(text.find("checking elliptic curve parameters: ok"), std::string::npos) << text;
        EXPECT_NE(text.find(row.basis), std::string::npos) << text;
        EXPECT_NE(text.find(row.cofactor), std::string::npos) << text;
        zi_ec_paramgen_free(&ctx);
        // Free must clear the pointers, as the next round initialises this same context and
        // TearDown frees it once more.
        EXPECT_EQ(ctx.output.curve.b.data, nullptr);
    }
}

TEST_F(EcParamgen, DegreesBeyondTheTableAndAStopRequestEndTheRun) {
    Z_EC_CURVE_RECORD* out = nullptr;
    const Z_EC_PARAMGEN_REQUEST beyond{1, 2, 385, 380, 4, 1};
    // Init accepts degree 385, which is within the general size limits; only the run finds that
    // the table has no such curve.
    ASSERT_EQ(zi_ec_paramgen_binary_init(&ctx, mem, &beyond), 0);
    EXPECT_EQ(zi_ec_paramgen_binary_run2(&ctx, &out, random, nullptr), 1002);
    const Z_EC_PARAMGEN_REQUEST normal{1, 1, 233, 230, 4, 1};
    ASSERT_EQ(zi_ec_paramgen_binary_init(&ctx, mem, &normal), 0);
    int calls = 0;
    // The callback returns its own call count, so the first call already gives 1 and asks for a
    // stop.
    const Z_CANCEL_CB stop{[](void* c) -> std::int32_t { return ++*static_cast<int*>(c); }, &calls, nullptr};
    EXPECT_EQ(zi_ec_paramgen_binary_run2(&ctx, &out, random, &stop), 1);
    // One call means the run did not ask again after the stop. The next run uses the same context
    // without another init.
    EXPECT_EQ(calls, 1);
    // A normal-basis curve: the degree as the field information, the coefficients' bytes.
    ASSERT_EQ(zi_ec_paramgen_binary_run2(&ctx, &out, random, nullptr), 0);
    EXPECT_EQ(hexOf(out->curve.field), "e9");
    EXPECT_EQ(out->curve.fieldType, 1);
    EXPECT_EQ(out->curve.base.length, 2 * 30 + 1u);
    EXPECT_EQ(zi_ec_arith_of(out), zi_ec_binary_arith());
}

// pari-gp on a generated record: p (or the binary field) and n prime, G on the curve with
// n G = O, #E = h n, n of at least `orderBits` bits and no prime factor of h above `bound`.
std::string gpCheck(const Z_EC_CURVE_RECORD* out, std::int32_t orderBits, std::int32_t bound) {
    const ZI_EC_BYTES& G = out->curve.base;
    // Drops the leading 04 and halves the rest, so a 65-byte point gives L = 32; a compressed
    // point would not fit here.
    const std::size_t L = (G.length - 1) / 2;
    const std::string x = toHex(Bytes(G.data + 1, G.data + 1 + L)), y = toHex(Bytes(G.data + 1 + L, G.data + G.length));
    std::string script;
    if (out->curve.fieldType == 0) {
        script = "p = 0x" + hexOf(out->curve.field) + "; ok = isprime(p);\nE = ellinit([0x" + hexOf(out->curve.a) +
                 ", 0x" + hexOf(out->curve.b) + "], p); P = [Mod(0x" + x + ", p), Mod(0x" + y + ", p)];\n";
    } else {
        // Each hex number is read as a polynomial whose bits are the coefficients, and el puts the
        // field generator in place of x. The five ellinit values describe y^2 + xy = x^3 + ax^2 +
        // b. The field must hold a reduction polynomial, so a normal-basis record, which stores
        // only the degree, cannot be checked this way.
        script = "g = ffgen(Mod(1, 2) * Pol(binary(0x" + hexOf(out->curve.field) +
                 ")), 'z);\n"
                 "el(v) = subst(Pol(binary(v)), 'x, g);\nok = 1;\n"
                 "E = ellinit([1, el(0x" +
                 hexOf(out->curve.a) + "), 0, 0, el(0x" + hexOf(out->curve.b) + ")]); P = [el(0x" + x + "), el(0x" + y +
                 ")];\n";
    }
    // The script prints 1 only if every condition holds; [0] is pari's point at infinity. The 1
    // put before the prime factors gives vecmax an entry when h = 1, where the factor list is
    // empty; for h = 12 the largest prime is 3.
    script += "n = 0x" + hexOf(out->curve.order) + "; h = 0x" + hexOf(out->curve.cofactor) +
              ";\nprint(ok && isprime(n) && ellisoncurve(E, P) && ellmul(E, P, n) == [0] && ellcard(E) == h * n"
              " && #binary(n) >= " +
              std::to_string(orderBits) + " && vecmax(concat([1], factor(h)[, 1]~)) <= " + std::to_string(bound) +
              ")\n";
    // The larger stack limit gives ellcard room to count points, and -q and -f keep banners and
    // user settings out of the compared output.
    const ProcessResult gp = runProcess({"gp", "-q", "-f", "--default", "parisizemax=1000000000"}, script);
    EXPECT_EQ(gp.exitCode, 0) << gp.err;
    return gp.out;
}

// Prime-field curves of the requested sizes: pari-gp confirms p, n, G and #E = h n; a is -3
// unless it is 0; OpenSSL checks the parameters.
TEST_F(EcParamgen, PrimeCurvesHaveTheOrderTheyClaim) {
    struct Row {
        std::int32_t bits, orderBits, bound;
    };
    for (const Row& row : {Row{64, 60, 16}, Row{96, 90, 16}, Row{160, 150, 255}, Row{256, 250, 4}}) {
        SCOPED_TRACE(row.bits);
        const Z_EC_PARAMGEN_REQUEST request{1, 0, row.bits, row.orderBits, row.bound, 0};
        ASSERT_EQ(zi_ec_paramgen_prime_init(&ctx, mem, &request), 0);
        Z_EC_CURVE_RECORD* out = nullptr;
        ASSERT_EQ(zi_ec_paramgen_prime_run(&ctx, &out, random, nullptr), 0);
        ASSERT_EQ(out, &ctx.output);
        const std::size_t L = static_cast<std::size_t>((row.bits + 7) / 8);
        EXPECT_EQ(out->curve.field.length, L);
        // All four sizes are multiples of 8, so p must have its top bit set and be exactly as long
        // as requested.
        EXPECT_EQ(out->curve.field.data[0] & 0x80, row.bits % 8 == 0 ? 0x80 : 0);
        EXPECT_EQ(out->curve.base.length, 2 * L + 1);
        EXPECT_EQ(out->curve.base.data[0], 0x04);
        EXPECT_EQ(zi_ec_arith_of(out), zi_ec_prime_arith());
        EXPECT_EQ(gpCheck(out, row.orderBits, row.bound), "1\n");
        // a = -3 or a = 0.
        const ProcessResult a =
            runProcess({"gp", "-q", "-f"}, "p = 0x" + hexOf(out->curve.field) + "; a = 0x" + hexOf(out->curve.a) +
                                               "; print(a == p - 3 || a == 0)\n");
        EXPECT_EQ(a.out, "1\n");
        const std::string text = opensslCheck(out, mem);
        EXPECT_NE(text.find("checking elliptic curve parameters: ok"), std::string::npos) << text;
        zi_ec_paramgen_free(&ctx);
    }
}

// Binary curves by complex multiplication over the polynomial basis of the reduction table:
// pari-gp confirms the order and the base point, OpenSSL the parameters; a is 0 when 4
// divides h and the field's one for h = 2 (odd m).
TEST_F(EcParamgen, BinaryCurvesByComplexMultiplication) {
    struct Row {
        std::int32_t m;
        const char* field;
    };
    // The field strings include the leading term, so degree 64 needs 65 bits and takes nine bytes,
    // one more than a coefficient.
    for (const Row& row : {Row{64, "010000000000000807"},  // z^64 + z^11 + z^2 + z + 1
                           Row{163, "080000000000000000000000000000000000000107"}}) {
        SCOPED_TRACE(row.m);
        const Z_EC_PARAMGEN_REQUEST request{1, 2, row.m, row.m - 8, 255, 0};
        ASSERT_EQ(zi_ec_paramgen_binary_init(&ctx, mem, &request), 0);
        Z_EC_CURVE_RECORD* out = nullptr;
        ASSERT_EQ(zi_ec_paramgen_binary_run(&ctx, &out, random, nullptr), 0);
        EXPECT_EQ(hexOf(out->curve.field), row.field);
        EXPECT_EQ(zi_ec_arith_of(out), zi_ec_binary_arith());
        const std::string h = hexOf(out->curve.cofactor);
        const std::size_t L = static_cast<std::size_t>((row.m + 7) / 8);
        // The order is 2 modulo 4 only when a has trace 1, and the field's one has trace 1 only
        // for odd m.
        if (h == "02") {
            EXPECT_EQ(hexOf(out->curve.a), std::string(2 * L - 1, '0') + "1");
        }
        if (h == "04") {
            EXPECT_EQ(hexOf(out->curve.a), std::string(2 * L, '0'));
        }
        // The order check: n of at least order bits + 1 bits (the bound is 2^b).
        EXPECT_EQ(gpCheck(out, row.m - 7, 255), "1\n");
        const std::string text = opensslCheck(out, mem);
        EXPECT_NE(text.find("checking elliptic curve parameters: ok"), std::string::npos) << text;
        zi_ec_paramgen_free(&ctx);
    }
}

// A stop request from the callback ends each generator with 1.
TEST_F(EcParamgen, TheCallbackStopsEveryDriver) {
    int calls = 0;
    // Stopping at the third call lets the generator get under way first; every later call also
    // answers 1.
    const Z_CANCEL_CB stop{[](void* c) -> std::int32_t { return ++*static_cast<int*>(c) >= 3 ? 1 : 0; }, &calls,
                           nullptr};
    Z_EC_CURVE_RECORD* out = nullptr;
    const Z_EC_PARAMGEN_REQUEST prime{1, 0, 256, 250, 4, 0};
    ASSERT_EQ(zi_ec_paramgen_prime_init(&ctx, mem, &prime), 0);
    EXPECT_EQ(zi_ec_paramgen_prime_run(&ctx, &out, random, &stop), 1);
    EXPECT_GE(calls, 3);
    // Without this reset the second generator would be stopped at its first call, and the count
    // check below would prove nothing.
    calls = 0;
    const Z_EC_PARAMGEN_REQUEST binary{1, 2, 163, 156, 255, 0};
    ASSERT_EQ(zi_ec_paramgen_binary_init(&ctx, mem, &binary), 0);
    EXPECT_EQ(zi_ec_paramgen_binary_run(&ctx, &out, random, &stop), 1);
    EXPECT_GE(calls, 3);
    // Neither stopped run may have set out.
    EXPECT_EQ(out, nullptr);
}

TEST(EcReductionPolys, TheTableIsWhatTheRulesComputeInPari) {
    std::uint32_t packed = 0;
    ASSERT_EQ(zi_ec_reduction_packed(233, &packed), 0);
    // The packed form is 16k + j: 1184 = 16 * 74 is a trinomial with k = 74 and j = 0, and 130 =
    // 16 * 8 + 2 is a pentanomial with k = 8 and j = 2.
    EXPECT_EQ(packed, 1184u);  // z^233 + z^74 + 1
    ASSERT_EQ(zi_ec_reduction_packed(163, &packed), 0);
    EXPECT_EQ(packed, 130u);  // z^163 + z^8 + z^2 + z + 1
    EXPECT_EQ(zi_ec_reduction_packed(1, &packed), 7);
    EXPECT_EQ(zi_ec_reduction_packed(401, &packed), 7);
    std::string ours;
    int trinomials = 0, pentanomials = 0;
    for (std::int32_t m = 2; m <= 400; ++m) {
        ASSERT_EQ(zi_ec_reduction_packed(m, &packed), 0);
        ours += std::to_string(m) + " " + std::to_string(packed) + "\n";
        // The low four bits hold j, which is zero only for trinomials. The two counts add up to
        // 399, one for each degree from 2 to 400.
        ++((packed & 0xF) == 0 ? trinomials : pentanomials);
    }
    EXPECT_EQ(trinomials, 227);
    EXPECT_EQ(pentanomials, 172);
    // The script takes the trinomial with the smallest k, and only if there is none the
    // pentanomial with the smallest j and then the smallest k above it. It prints lines in the
    // same form as ours, starting with "2 16" for x^2 + x + 1.
    const ProcessResult gp = runProcess(
        {"gp", "-q", "-f"},
        "first(m) = {\n"
        "  for (k = 1, m - 1, if (polisirreducible(Mod(1, 2) * (x^m + x^k + 1)), return(16 * k)));\n"
        "  for (j = 2, m - 2, for (k = j + 1, m - 1,\n"
        "    if (polisirreducible(Mod(1, 2) * (x^m + x^k + x^j + x + 1)), return(16 * k + j))));\n"
        "}\n"
        "for (m = 2, 400, print(m, \" \", first(m)));\n");
    ASSERT_EQ(gp.exitCode, 0) << gp.err;
    EXPECT_EQ(ours, gp.out);
}

}  // namespace
}  // namespace zel::test
