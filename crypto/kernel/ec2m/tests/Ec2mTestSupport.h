#pragma once

// A binary curve for the tests: its domain parameters taken from OpenSSL's libcrypto (the
// oracle), set up as a field descriptor, a work record, the coefficients, the base point and
// its order, all released (wiped) when the fixture goes.

#include "kernel/ec2m/ec2m_mul.h"

#include "Gf2mTestSupport.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zel::test {

// The curves by their NIST names, and the names OpenSSL and python3-cryptography give them.
struct BinaryCurveName {
    std::string nist;
    std::string openssl;  // short name
    std::string python;   // class in cryptography.hazmat.primitives.asymmetric.ec
};
const std::vector<BinaryCurveName>& binaryCurveNames();

// Domain parameters as big-endian bytes; an empty polynomial asks for the normal basis of
// degree m.
struct BinaryCurveParams {
    Bytes polynomial, a, b, gx, gy, n, cofactor;
    int m = 0;
};
BinaryCurveParams opensslCurveParams(const std::string& opensslName);

// k G on a curve OpenSSL knows, by OpenSSL: the affine coordinates as Ec2mCurve::text writes
// them, and the compressed encoding (02 or 03, then x).
struct OpensslPoint {
    std::string text;
    Bytes compressed;
};
std::vector<OpensslPoint> opensslMultiples(const std::string& opensslName, const std::vector<std::string>& scalarsHex);

class Ec2mCurve {
public:
    explicit Ec2mCurve(Z_MEM* mem);
    ~Ec2mCurve();
    Ec2mCurve(const Ec2mCurve&) = delete;
    Ec2mCurve& operator=(const Ec2mCurve&) = delete;

    // Sets up the curve from parameters (the field from the polynomial's bytes).
    void setUp(const BinaryCurveParams& params);
    void setUpNamed(const std::string& nist);
    // A Koblitz curve (K-163, K-233, ...) over the normal basis of its degree: a and b are 0
    // or 1, the same elements in either basis, so the group is the named curve's and so is the
    // order n. G is a point of order n made by decompressing an x and clearing the cofactor.
    void setUpNormalKoblitz(const std::string& nist);

    Z_GF2M_WORK* work() { return work_; }
    Z_EC_FIELD_DESC* field() { return &field_; }
    Z_GF2M_ELEM* a() { return &a_; }
    Z_GF2M_ELEM* b() { return &b_; }
    Z_GF2M_AFFINE_POINT* g() { return g_; }
    Z_MPA_INT* n() { return &n_; }
    int m() const { return m_; }
    Bytes encodedG();

    // A fresh point with coordinates of m bits, released with the fixture.
    Z_GF2M_AFFINE_POINT* newPoint();
    // "x y" in hexadecimal without leading zeros, or "infinity".
    std::string text(Z_GF2M_AFFINE_POINT* p);
    // An element of m bits in hexadecimal without leading zeros.
    std::string hex(Z_GF2M_ELEM* e);

private:
    Z_MEM* mem_;
    Z_EC_FIELD_DESC field_{};
    Z_GF2M_WORK* work_ = nullptr;
    Z_GF2M_ELEM a_{}, b_{};
    Z_GF2M_AFFINE_POINT* g_ = nullptr;
    Z_MPA_INT n_{};
    int m_ = 0;
    std::vector<Z_GF2M_AFFINE_POINT*> points_;
};

// A test on one named curve at a time, over a ledger memory object that must see every block
// back, wiped, when the test ends.
class Ec2mFixture : public ::testing::Test {
protected:
    void TearDown() override {
        curve.reset();
        expectAllWiped(ledger);
    }
    void setCurve(const std::string& nist) {
        curve = std::make_unique<Ec2mCurve>(mem);
        curve->setUpNamed(nist);
    }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    std::unique_ptr<Ec2mCurve> curve;
};

}  // namespace zel::test
