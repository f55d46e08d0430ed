/*
 * Runs the Python oracle as a child process, cuts its text answers into words, and gives the tests
 * a base class that decodes, encodes and queries lists. A typical test hands DER to decodeCrl,
 * keeps the list in a UniquePtr, and compares encodedCrl or info with what the oracle printed.
 * crlOracle and encodedCrl record a failure as an expectation and still return, so the test goes
 * on with whatever came back.
 */
#pragma once

// A library context and a certificate context for the revocation-list tests, with the Python
// oracle (crl_oracle.py beside this file) and the list helpers they share.

#include "CertFixture.h"
#include "z_crl.h"

#include <sstream>
#include <string>
#include <vector>

#ifndef ZEL_CRL_TEST_DIR
#error "ZEL_CRL_TEST_DIR names the folder of crl_oracle.py"
#endif

namespace zel::test {

inline std::string crlOracle(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kSystemPython, "-W", "ignore", std::string(ZEL_CRL_TEST_DIR) + "/crl_oracle.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

inline std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// An empty text gives no parts and a closing separator adds none: "a,b," gives a and b, while
// "a,,b" keeps the empty middle part.
inline std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) out.push_back(part);
    return out;
}

class CrlTest : public CertTest {
protected:
    int decodeCrl(const Bytes& der, ZEL::UniquePtr<Z_CRL>& holder, std::int32_t keep = 0) {
        std::uint32_t used = 0;
        return zi_crl_from_der(lib, nullptr, keep, static_cast<std::uint32_t>(der.size()), der.data(), &used,
                               holder.out());
    }
    // The first call, with size 0 and no buffer, only asks for the length; the second fills a
    // buffer of that size.
    static Bytes encodedCrl(Z_CRL* crl) {
        std::uint32_t length = 0;
        EXPECT_EQ(zi_crl_encode(crl, 0, nullptr, &length), 0);
        Bytes out(length);
        EXPECT_EQ(zi_crl_encode(crl, length, out.data(), &length), 0);
        out.resize(length);
        return out;
    }
    // A failed call and a null data pointer both give empty bytes; pass status to tell them apart.
    static Bytes info(Z_CRL* crl, std::int32_t id, int* status = nullptr) {
        Z_DATA data{};
        const int rc = Z_CRL_get_info(crl, id, &data);
        if (status != nullptr) *status = rc;
        return rc == 0 && data.data != nullptr ? Bytes(data.data, data.data + data.length) : Bytes{};
    }
    void certificate(const Bytes& der, ZEL::UniquePtr<Z_CERT>& holder) { ASSERT_EQ(decode(der, holder), 0); }
};

}  // namespace zel::test
