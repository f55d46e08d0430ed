#pragma once

// What the elliptic-curve tests share: a parameter record for a named prime curve built from
// the published domain parameters, keys set on it, digests through OpenSSL, and random
// functions (scripted, system, failing).

#include "base/mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_op_ctx.h"
#include "kernel/ecp/ecp_point.h"
#include "keys/ec_params.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace zel::test {

inline Bytes leftPad(const Bytes& b, std::size_t width) {
    if (b.size() >= width) return Bytes(b.end() - static_cast<std::ptrdiff_t>(width), b.end());
    Bytes out(width - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// OpenSSL's curve of a test curve name: the NIST names, and the SEC 2 names of the small
// prime curves with a cofactor; 0 for any other.
inline int opensslCurveNid(const std::string& name) {
    static const std::pair<const char*, int> kNids[] = {
        {"P-192", NID_X9_62_prime192v1}, {"P-224", NID_secp224r1},    {"P-256", NID_X9_62_prime256v1},
        {"P-384", NID_secp384r1},        {"P-521", NID_secp521r1},    {"K-163", NID_sect163k1},
        {"K-233", NID_sect233k1},        {"K-283", NID_sect283k1},    {"K-409", NID_sect409k1},
        {"K-571", NID_sect571k1},        {"B-163", NID_sect163r2},    {"B-233", NID_sect233r1},
        {"B-283", NID_sect283r1},        {"B-409", NID_sect409r1},    {"B-571", NID_sect571r1},
        {"secp112r2", NID_secp112r2},    {"secp128r2", NID_secp128r2}};
    for (const auto& [n, id] : kNids)
        if (name == n) return id;
    return 0;
}

// A point re-encoded by OpenSSL in `form` on the named curve; empty when OpenSSL does not read
// `point` (its own checks: the form's length, a hybrid point's y bit, on the curve).
inline Bytes opensslPointAs(const std::string& curve, const Bytes& point, point_conversion_form_t form) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(opensslCurveNid(curve));
    EC_POINT* p = group != nullptr ? EC_POINT_new(group) : nullptr;
    Bytes out;
    if (p != nullptr && EC_POINT_oct2point(group, p, point.data(), point.size(), nullptr) == 1) {
        out.resize(EC_POINT_point2oct(group, p, form, nullptr, 0, nullptr));
        if (EC_POINT_point2oct(group, p, form, out.data(), out.size(), nullptr) != out.size()) out.clear();
    }
    EC_POINT_free(p);
    EC_GROUP_free(group);
    return out;
}

// A curve's parameter record with its arithmetic installed: the prime curves of the curve code
// by their NIST names, the others as OpenSSL publishes them; the strings are the test's own
// (static for the record).
class TestCurve {
public:
    explicit TestCurve(const std::string& name) {
        EXPECT_EQ(zi_mem_new_default(&m_mem), 0);
        if (name[0] == 'K' || name[0] == 'B' || name.rfind("sec", 0) == 0) {
            fromOpenssl(name);
            return;
        }
        const zi::ecp::CurveParams* c = zi::ecp::namedCurve(name.c_str());
        if (c == nullptr) {
            ADD_FAILURE() << "no curve " << name;
            return;
        }
        m_p = fromHexOdd(c->p);
        fieldBytes = m_p.size();
        m_a = leftPad(fromHexOdd(c->a), fieldBytes);
        m_b = leftPad(fromHexOdd(c->b), fieldBytes);
        m_g = {0x04};
        const Bytes gx = leftPad(fromHexOdd(c->gx), fieldBytes), gy = leftPad(fromHexOdd(c->gy), fieldBytes);
        m_g.insert(m_g.end(), gx.begin(), gx.end());
        m_g.insert(m_g.end(), gy.begin(), gy.end());
        m_n = fromHexOdd(c->n);
        orderBytes = m_n.size();
        EXPECT_EQ(zi_ec_params_init(m_mem, &params), 0);
        params.curve.mem = nullptr;
        params.curve.fieldType = 0;
        params.curve.bits = static_cast<std::int32_t>(bitsOf(m_p));
        params.curve.field = view(m_p);
        params.curve.a = view(m_a);
        params.curve.b = view(m_b);
        params.curve.base = view(m_g);
        params.curve.order = view(m_n);
        params.curve.cofactor = view(m_h);
        EXPECT_EQ(zi_ec_prime_arith_install(params.nested), 0);
    }
    TestCurve(const TestCurve&) = delete;
    TestCurve& operator=(const TestCurve&) = delete;
    ~TestCurve() {
        if (params.nested != nullptr) zi_mem_free(m_mem, params.nested);
        zi_mem_destroy(m_mem);
    }

    void setKey(const Bytes& key) {
        m_key = key;
        params.key = view(m_key);
    }
    // 04 || x || y from the vector files' coordinates.
    Bytes point(const Bytes& x, const Bytes& y) const {
        Bytes out{0x04};
        const Bytes px = leftPad(x, fieldBytes), py = leftPad(y, fieldBytes);
        out.insert(out.end(), px.begin(), px.end());
        out.insert(out.end(), py.begin(), py.end());
        return out;
    }
    Z_MEM* mem() const { return m_mem; }
    const Bytes& order() const { return m_n; }
    const Bytes& prime() const { return m_p; }

    Z_EC_PARAMS params{};
    std::size_t fieldBytes = 0;
    std::size_t orderBytes = 0;

    const Bytes& cofactor() const { return m_h; }

private:
    // A curve's domain as OpenSSL publishes it, with the arithmetic of its field installed.
    void fromOpenssl(const std::string& name) {
        EC_GROUP* group = EC_GROUP_new_by_curve_name(opensslCurveNid(name));
        ASSERT_NE(group, nullptr) << name;
        const bool prime = EC_GROUP_get_field_type(group) == NID_X9_62_prime_field;
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
        ASSERT_EQ(EC_GROUP_get_curve(group, p, a, b, nullptr), 1);
        const int degree = EC_GROUP_get_degree(group);
        fieldBytes = static_cast<std::size_t>((degree + 7) / 8);
        auto bytesOf = [](const BIGNUM* v, std::size_t width) {
            Bytes out(width);
            BN_bn2binpad(v, out.data(), static_cast<int>(width));
            return out;
        };
        m_p = bytesOf(p, static_cast<std::size_t>(BN_num_bytes(p)));
        m_a = bytesOf(a, fieldBytes);
        m_b = bytesOf(b, fieldBytes);
        m_g.resize(2 * fieldBytes + 1);
        ASSERT_EQ(EC_POINT_point2oct(group, EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED, m_g.data(),
                                     m_g.size(), nullptr),
                  m_g.size());
        m_n = bytesOf(EC_GROUP_get0_order(group), static_cast<std::size_t>(BN_num_bytes(EC_GROUP_get0_order(group))));
        m_h = bytesOf(EC_GROUP_get0_cofactor(group), static_cast<std::size_t>(BN_num_bytes(EC_GROUP_get0_cofactor(group))));
        orderBytes = m_n.size();
        for (BIGNUM* v : {p, a, b}) BN_free(v);
        EC_GROUP_free(group);
        ASSERT_EQ(zi_ec_params_init(m_mem, &params), 0);
        params.curve.mem = nullptr;
        params.curve.fieldType = prime ? 0 : 2;
        params.curve.bits = degree;
        params.curve.field = view(m_p);
        params.curve.a = view(m_a);
        params.curve.b = view(m_b);
        params.curve.base = view(m_g);
        params.curve.order = view(m_n);
        params.curve.cofactor = view(m_h);
        ASSERT_EQ(zi_ec_arith_install(params.nested, params.curve.fieldType), 0);
    }
    static Bytes fromHexOdd(std::string hex) {
        if (hex.size() % 2 != 0) hex = "0" + hex;
        return fromHex(hex);
    }
    static std::size_t bitsOf(const Bytes& b) {
        std::size_t bits = b.size() * 8;
        for (std::uint8_t top = b[0]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
        return bits;
    }
    static ZI_EC_BYTES view(const Bytes& b) { return {b.data(), static_cast<std::uint32_t>(b.size())}; }

    Z_MEM* m_mem = nullptr;
    Bytes m_p, m_a, m_b, m_g, m_n, m_h{0x01}, m_key;
};

// A number field of a vector file as bytes; the files write some numbers with an odd count of
// hex digits.
inline Bytes numberField(const VectorRecord& record, const std::string& key) {
    std::string hex = record.text(key);
    if (hex.size() % 2 != 0) hex = "0" + hex;
    return fromHex(hex);
}

// The digest of `message` by OpenSSL's name ("SHA1", "SHA256", ...).
inline Bytes digestOf(const std::string& name, const Bytes& message) {
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    if (md == nullptr) {
        ADD_FAILURE() << "no digest " << name;
        return {};
    }
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr), 1);
    out.resize(length);
    return out;
}

// "SHA-256" (the vector files' spelling) to OpenSSL's "SHA256".
inline std::string opensslDigestName(std::string name) {
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

// Hands out the bytes it holds, then fails with 99.
struct ScriptedRandom {
    Bytes bytes;
    std::size_t position = 0;
    int calls = 0;
    static int fill(void* self, std::uint8_t* out, std::uint32_t length) {
        auto* s = static_cast<ScriptedRandom*>(self);
        ++s->calls;
        if (s->bytes.size() - s->position < length) return 99;
        std::memcpy(out, s->bytes.data() + s->position, length);
        s->position += length;
        return 0;
    }
};

inline int systemRandom(void*, std::uint8_t* out, std::uint32_t length) {
    return RAND_bytes(out, static_cast<int>(length)) == 1 ? 0 : 98;
}

// The key pairs of the CAVP key-pair file: curve name, d, Qx, Qy. Its cases stand under two
// headers each, the curve's and the method's, so the curve is read from the file's own lines.
struct CavpKeyPair {
    std::string curve;
    Bytes d, qx, qy;
};
inline std::vector<CavpKeyPair> cavpKeyPairs() {
    std::ifstream in(vectorsRoot() / "asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp");
    std::vector<CavpKeyPair> out;
    std::string line, curve;
    auto value = [](const std::string& l) {
        std::string hex = l.substr(l.find('=') + 2);
        while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
        if (hex.size() % 2 != 0) hex = "0" + hex;
        return fromHex(hex);
    };
    while (std::getline(in, line)) {
        if (line.rfind("[", 0) == 0 && line.find(' ') == std::string::npos) curve = line.substr(1, line.find(']') - 1);
        else if (line.rfind("d = ", 0) == 0) out.push_back({curve, value(line), {}, {}});
        else if (line.rfind("Qx = ", 0) == 0 && !out.empty()) out.back().qx = value(line);
        else if (line.rfind("Qy = ", 0) == 0 && !out.empty()) out.back().qy = value(line);
    }
    if (out.empty()) ADD_FAILURE() << "no key pairs read";
    return out;
}

}  // namespace zel::test
