// The vectors package's PKCS #12 files (the PKITS set and the interoperability set) open
// with the key, certificates and certificate friendly names Python's cryptography reads
// from them (p12_oracle.py beside this file). Files encrypted with PBES2, which is not one
// of the file format's twelve schemes, are refused as such, not as a wrong password.

#include "Pkcs12Fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#ifndef ZEL_PKCS12_TEST_DIR
#error "ZEL_PKCS12_TEST_DIR names the folder of p12_oracle.py"
#endif

namespace {

using namespace zel::test;

struct Expected {
    std::string password;
    std::string key;
    std::string certs;
    std::string names;
};

constexpr const char* kKeyWithInnerParameters = "no-password.p12";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) out.push_back(part);
    if (!text.empty() && text.back() == separator) out.emplace_back();
    return out;
}

std::map<std::string, Expected> oracle(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> argv = {kSystemPython, "-W", "ignore", std::string(ZEL_PKCS12_TEST_DIR) + "/p12_oracle.py"};
    for (const auto& f : files) argv.push_back(f.string());
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, Expected> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = split(line, '|');
        if (f.size() == 5) out[f[0]] = {f[1], f[2], f[3], f[4]};
        else if (!f.empty()) out[f[0]] = {"-", "", "", ""};
    }
    return out;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".p12") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class P12Vectors : public P12Test {
protected:
    // Opens the file the way the oracle did and returns what it holds in the oracle's form.
    Expected ours(const Bytes& pfx, const std::string& password, int* status, std::uint32_t options = 0) {
        Z_P12_OBJ* o = newObject();
        if (password == "none") {
            EXPECT_EQ(zi_p12_obj_set_info(o, ZI_P12_INFO_GENERAL_TEXT, nullptr), 0);
        } else {
            setText(o, password.c_str());
        }
        *status = decode(o, pfx, options);
        Expected e;
        if (*status != 0) return e;
        std::vector<std::string> ders;
        for (std::int32_t i = 0; i < count(o); ++i) {
            const Z_P12_ENTRY* x = entry(o, i);
            if (x->key != nullptr) {
                e.key = Z_PKEY_get_type(x->key) == Z_PKEY_RSA ? toHex(keyDer(x->key)) : kind(x->key);
            }
            if (x->cert != nullptr) ders.push_back(toHex(certDer(x->cert)));
        }
        std::sort(ders.begin(), ders.end());
        for (std::size_t i = 0; i < ders.size(); ++i) e.certs += (i ? "," : "") + ders[i];
        // Names from the bags themselves, unpaired.
        Z_P12_OBJ* apart = newObject();
        if (password == "none") {
            EXPECT_EQ(zi_p12_obj_set_info(apart, ZI_P12_INFO_GENERAL_TEXT, nullptr), 0);
        } else {
            setText(apart, password.c_str());
        }
        EXPECT_EQ(decode(apart, pfx, ZI_P12_OPT_NO_MERGE | options), 0);
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < count(apart); ++i) {
            const Z_P12_ENTRY* x = entry(apart, i);
            if (x->type == ZI_P12_ENTRY_CERT) {
                names.push_back(toHex(certDer(x->cert)) + "=" + toHex(attribute(x, ZI_P12_ATTR_FRIENDLY_NAME)));
            }
        }
        std::sort(names.begin(), names.end());
        for (std::size_t i = 0; i < names.size(); ++i) e.names += (i ? "," : "") + names[i];
        return e;
    }
    // A key that is not RSA: its kind, as the oracle names it.
    static std::string kind(Z_PKEY* key) {
        return Z_PKEY_get_type(key) == Z_PKEY_DSA ? "type:dsa" : "type:other";
    }

    void check(const std::filesystem::path& folder, std::size_t atLeast) {
        const auto files = filesIn(folder);
        ASSERT_GE(files.size(), atLeast) << folder;
        const auto expected = oracle(files);
        for (const auto& f : files) {
            const std::string name = f.filename().string();
            SCOPED_TRACE(name);
            const auto it = expected.find(name);
            ASSERT_NE(it, expected.end());
            std::ifstream in(f, std::ios::binary);
            const Bytes pfx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            int status = -1;
            if (name.find("aes256cbc") != std::string::npos) {
                // PBES2 somewhere in the file (the certificates' envelope, or the key alone):
                // refused as a scheme outside the table, never as a wrong password.
                ours(pfx, it->second.password, &status);
                EXPECT_EQ(status, Z_ERR_BAD_DATA);
                continue;
            }
            ASSERT_NE(it->second.password, "-");
            if (name == kKeyWithInnerParameters) {
                // The key layer does not read an EC private key that repeats its curve inside
                // the PrivateKeyInfo; the certificates still come out, the key stays sealed.
                // Opened, it decrypts with the right password and is refused as bad data.
                const Expected got = ours(pfx, it->second.password, &status, ZI_P12_OPT_KEEP_SHROUDED);
                ASSERT_EQ(status, 0);
                EXPECT_EQ(got.certs, it->second.certs);
                EXPECT_EQ(ours(pfx, it->second.password, &status).certs, "");
                EXPECT_EQ(status, Z_ERR_BAD_FORMAT);
                continue;
            }
            const Expected got = ours(pfx, it->second.password, &status);
            ASSERT_EQ(status, 0) << "with password " << it->second.password;
            EXPECT_EQ(got.key, it->second.key);
            EXPECT_EQ(got.certs, it->second.certs);
            EXPECT_EQ(got.names, it->second.names);
        }
    }
};

TEST_F(P12Vectors, PkitsFilesOpen) { check(vectorsRoot() / "x509" / "PKITS_data" / "pkcs12", 400); }

TEST_F(P12Vectors, InteroperabilityFilesOpen) { check(vectorsRoot() / "pkcs12", 30); }

}  // namespace
