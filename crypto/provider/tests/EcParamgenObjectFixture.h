/*
 * Test support that takes one parameter key through independent checks. A test gets an initialised
 * object from generator(), adjusts it with setInt() and supplies an empty key from
 * parametersKey(). The checks then read the curve back through item(): gpCheck() only builds a
 * script, which runGp() must execute, while opensslCheck() and signAndVerifyWithOpenssl() run the
 * openssl program themselves. Bytes reach openssl through files made by temporary(), which stay on
 * disk until TearDown().
 */
#pragma once

// The EC parameter-generation object's test fixture: the object with its settings, the
// generated items, pari-gp's check of the curve (orders, base point, cofactor bound) and
// OpenSSL's parameter check, and a key pair that signs what OpenSSL verifies.

#include "EcObjectsFixture.h"

#include "keys/ec_params.h"
#include "provider/ops/pk/dl_paramgen_op.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ec_ops_test {

using zel::test::ProcessResult;
using zel::test::runProcess;

// kBits and kFieldType are read into integers; the other ids are read as byte strings through
// item().
constexpr std::int32_t kBits = 2007, kFieldType = 2020, kField = 2021, kA = 2022, kB = 2023, kG = 2024, kN = 2025,
                       kH = 2026;

class EcParamgenObject : public EcObjects {
protected:
    // The checks here are non-fatal, so a failed creation still returns null to the caller;
    // initialisation is skipped in that case.
    Z_CR* generator() {
        Z_CR* object = make(Z_CR_KIND_PARAMGEN, Z_ALG_EC_PARAMETER_GENERATION);
        EXPECT_NE(object, nullptr);
        if (object != nullptr) {
            EXPECT_EQ(zi_paramgen_init(object), 0);
        }
        return object;
    }
    // The setting is passed by address, and that address is the by-value parameter, which lives
    // only for this call.
    [[nodiscard]] static int setInt(Z_CR* object, std::int32_t id, std::int32_t value) {
        return Z_CR_set_info(object, id, &value);
    }
    // Makes an empty key and records it in pkeys. The default type holds parameters;
    // signAndVerifyWithOpenssl() passes Z_PKEY_EC to receive a key pair.
    Z_PKEY* parametersKey(std::int32_t type = Z_PKEY_EC_PARAMS) {
        Z_PKEY* key = nullptr;
        EXPECT_EQ(Z_PKEY_new(keyCtx, type, &key), 0);
        pkeys.push_back(key);
        return key;
    }
    // Copies the bytes out. A failed read gives an empty result instead of a test failure, so
    // callers must treat empty as possibly missing.
    static Bytes item(Z_PKEY* key, std::int32_t id) {
        Z_DATA value{};
        if (Z_PKEY_get_info(key, id, &value) != 0) return {};
        return Bytes(value.data, value.data + value.length);
    }
    // Strips leading zeros but keeps one digit, so "000a" becomes "a" and "00" becomes "0". An
    // empty item also becomes "0", which keeps the "0x" literals in the gp script well formed.
    static std::string hexOf(Z_PKEY* key, std::int32_t id) {
        std::string hex = toHex(item(key, id));
        while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
        return hex.empty() ? "0" : hex;
    }
    // The generated curve as a gp check: the orders, the base point, the cofactor's bound and
    // the order's size. Prints 1 when every part holds.
    static std::string gpCheck(Z_PKEY* key, std::int32_t orderBits, std::int32_t bound) {
        std::int32_t type = -1;
        EXPECT_EQ(Z_PKEY_get_info(key, kFieldType, &type), 0);
        const Bytes G = item(key, kG);
        EXPECT_FALSE(G.empty());
        // A script that prints 0 makes the check fail normally and avoids slicing an empty point
        // below.
        if (G.empty()) return "print(0)";
        // The point is one prefix byte followed by x and y of equal length: for 65 bytes L is 32,
        // x is bytes 1 to 32 and y is bytes 33 to 64.
        const std::size_t L = (G.size() - 1) / 2;
        const std::string x = toHex(Bytes(G.begin() + 1, G.begin() + 1 + static_cast<long>(L)));
        const std::string y = toHex(Bytes(G.begin() + 1 + static_cast<long>(L), G.end()));
        std::string curve;
        if (type == 0) {
            curve = "p = 0x" + hexOf(key, kField) + "; ok = isprime(p); E = ellinit([0x" + hexOf(key, kA) + ", 0x" +
                    hexOf(key, kB) + "], p); P = [Mod(0x" + x + ", p), Mod(0x" + y + ", p)];\n";
        } else {
            // Binary field: each number's bits are polynomial coefficients, highest first. el(6)
            // has bits 1,1,0 and so becomes g^2 + g. The five ellinit coefficients give y^2 + xy =
            // x^3 + a*x^2 + b.
            curve = "g = ffgen(Mod(1, 2) * Pol(binary(0x" + hexOf(key, kField) +
                    ")), 'z);\nel(v) = subst(Pol(binary(v)), 'x, g);\nok = 1;\n"
                    "E = ellinit([1, el(0x" +
                    hexOf(key, kA) + "), 0, 0, el(0x" + hexOf(key, kB) + ")]); P = [el(0x" + x + "), el(0x" + y +
                    ")];\n";
        }
        // The bound applies to the largest prime factor of h, not to h itself: h = 12 gives 3. The
        // leading 1 covers h = 1, whose factor list is empty and would make vecmax fail.
        return curve + "n = 0x" + hexOf(key, kN) + "; h = 0x" + hexOf(key, kH) +
               ";\nprint(ok && isprime(n) && ellisoncurve(E, P) && ellmul(E, P, n) == [0] && ellcard(E) == h * n"
               " && #binary(n) >= " +
               std::to_string(orderBits) + " && vecmax(concat([1], factor(h)[, 1]~)) <= " + std::to_string(bound) +
               ")\n";
    }
    // The -f option skips the user's gp startup file, so local settings cannot alter the output.
    // Trimming lets callers compare the result directly with "1".
    static std::string runGp(const std::string& script) {
        const ProcessResult gp = runProcess({"gp", "-q", "-f", "--default", "parisizemax=1000000000"}, script);
        EXPECT_EQ(gp.exitCode, 0) << gp.err;
        return trim(gp.out);
    }
    // The key's curve as ECParameters (the toolkit's encoder), checked by OpenSSL.
    std::string opensslCheck(Z_PKEY* key) {
        Z_EC_DOMAIN domain{};
        std::int32_t type = -1;
        EXPECT_EQ(Z_PKEY_get_info(key, kFieldType, &type), 0);
        const Bytes strings[] = {item(key, kField), item(key, kA), item(key, kB),
                                 item(key, kG),     item(key, kN), item(key, kH)};
        domain.curve.curve.domainForm = 1;
        domain.curve.curve.fieldType = type;
        EXPECT_EQ(Z_PKEY_get_info(key, kBits, &domain.curve.curve.bits), 0);
        // The slots must stay in the same order as strings above, since the loop pairs them by
        // index. They only borrow the bytes, so strings has to outlive both encode calls.
        ZI_EC_BYTES* slots[] = {&domain.curve.curve.field, &domain.curve.curve.a,     &domain.curve.curve.b,
                                &domain.curve.curve.base,  &domain.curve.curve.order, &domain.curve.curve.cofactor};
        for (int i = 0; i < 6; ++i) *slots[i] = {strings[i].data(), static_cast<std::uint32_t>(strings[i].size())};
        Z_MEM* mem = nullptr;
        EXPECT_EQ(zi_mem_new_default(&mem), 0);
        std::uint32_t length = 0;
        // The first call, with no buffer, only obtains the length; the second fills a buffer of
        // that size.
        EXPECT_EQ(zi_ec_params_der_encode(mem, &domain, nullptr, 0, &length), 0);
        Bytes der(length);
        EXPECT_EQ(zi_ec_params_der_encode(mem, &domain, der.data(), length, &length), 0);
        zi_mem_destroy(mem);
        const ProcessResult r =
            runProcess({"openssl", "ecparam", "-inform", "DER", "-in", temporary(der), "-check", "-noout"});
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        return r.out + r.err;
    }
    // A key pair on the parameters signs a digest through the toolkit; the toolkit and
    // OpenSSL (with the public key as the toolkit writes it) both verify.
    void signAndVerifyWithOpenssl(Z_PKEY* parameters) {
        // The fatal assertions leave only this method, so a calling test carries on after a
        // failure here.
        Z_CR* keygen = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
        ASSERT_EQ(Z_CR_keygen_init(keygen), 0);
        ASSERT_EQ(Z_CR_set_info(keygen, ZI_EC_OP_PARAMETERS_KEY, parameters), 0);
        Z_PKEY* pair = parametersKey(Z_PKEY_EC);
        ASSERT_EQ(Z_CR_keygen(keygen, pair), 0);
        const Bytes digest = sha256(bytesOf("generated curve"));
        const Bytes signature = sign(pair, digest);
        EXPECT_EQ(verify(pair, digest, signature), 0);
        // The toolkit writes the private key as PKCS #8 with the explicit parameters; OpenSSL
        // takes the public half from it.
        std::uint32_t length = 0;
        ASSERT_EQ(Z_PKEY_to_binary(pair, 0, nullptr, &length), 0);
        Bytes pkcs8(length);
        ASSERT_EQ(Z_PKEY_to_binary(pair, length, pkcs8.data(), &length), 0);
        // The second call may report fewer bytes than the first, so the buffer is cut to what was
        // written.
        pkcs8.resize(length);
        const Bytes spki =
            bytesOf(runOpenssl({"pkey", "-inform", "DER", "-in", temporary(pkcs8), "-pubout", "-outform", "DER"}));
        const std::string keyFile = temporary(spki), digestFile = temporary(digest), sigFile = temporary(signature);
        // pkeyutl verifies over the digest itself, so its input file holds the hash and not the
        // message.
        const ProcessResult r = runProcess({"openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                                            keyFile, "-in", digestFile, "-sigfile", sigFile});
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        EXPECT_NE(r.out.find("Signature Verified Successfully"), std::string::npos) << r.out << r.err;
        Bytes flipped = signature;
        // The last byte belongs to the value of s in a DER signature, so the flip changes the
        // number but leaves the encoding readable; the rejection then comes from the verification
        // itself.
        flipped[flipped.size() - 1] ^= 1;
        const std::string badFile = temporary(flipped);
        const ProcessResult bad = runProcess({"openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                                              keyFile, "-in", digestFile, "-sigfile", badFile});
        EXPECT_NE(bad.exitCode, 0) << bad.out;
    }
    std::string temporary(const Bytes& bytes) {
        // mkstemp overwrites the six X characters in place, so this must be a writable array.
        char path[] = "/tmp/zel-ecparamgen-obj-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        close(fd);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before another process opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files.emplace_back(path);
        return path;
    }
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
        EcObjects::TearDown();
    }
    // Paths from temporary(), removed in TearDown().
    std::vector<std::string> files;
};

}  // namespace ec_ops_test
