/*
 * Sets up the library for each test and takes it down again: a library context comes first, and a
 * certificate context and a key context are made from it. Tests turn DER into certificates and
 * openssl key files into keys through those contexts, and get results back as byte vectors of
 * their own. Objects held in a test's local variables are gone before TearDown runs, so they never
 * outlive the contexts.
 */
#pragma once

// A certificate context over the built-in resource list, with the helpers the certificate
// tests share: decoding, encoding through a length query, the openssl command on files.

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "harness/Vectors.h"
#include "ZEL/Scoped.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

inline Bytes asBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline Bytes fileBytes(const std::filesystem::path& path) { return asBytes(readFile(path)); }

// The object's DER through a length query and a write.
inline Bytes encoded(Z_CERT* cert, int* status = nullptr) {
    std::uint32_t length = 0;
    // A capacity of zero with no buffer asks for the length; the write then sets length again, and
    // the result is cut to that. On failure the result is empty, and the test fails too unless the
    // caller took status.
    int rc = Z_CERT_to_binary(cert, 0, nullptr, &length);
    Bytes out(length);
    if (rc == 0) rc = Z_CERT_to_binary(cert, length, out.data(), &length);
    if (status != nullptr) {
        *status = rc;
    } else {
        EXPECT_EQ(rc, 0);
    }
    out.resize(rc == 0 ? length : 0);
    return out;
}

inline Bytes typedInfo(Z_CERT* cert, std::int32_t id, int* status = nullptr) {
    Z_CERT_ITEM item{};
    const int rc = Z_CERT_get_info(cert, id, &item);
    if (status != nullptr) *status = rc;
    // Null data with a zero code also gives an empty vector, so status alone tells that from an
    // error.
    if (rc != 0 || item.data == nullptr) return {};
    return Bytes(item.data, item.data + item.length);
}

class CertTest : public ::testing::Test {
protected:
    // If a step fails, googletest skips the test body but still runs TearDown, which is why the
    // pointers start null and are checked there.
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
        ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &ctx), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, 0, &keys), 0);
    }
    void TearDown() override {
        // Reverse order of creation: the key and certificate contexts were made from lib, so it
        // goes last.
        if (keys != nullptr) static_cast<void>(Z_PKEY_CTX_free(keys));
        if (ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(ctx));
        if (lib != nullptr) static_cast<void>(Z_LIB_CTX_free(lib));
        Z_GLOBAL_cleanup();
    }

    int decode(const Bytes& der, ZEL::UniquePtr<Z_CERT>& holder, std::int32_t type = Z_CERT_TYPE_X509,
               std::uint32_t* consumed = nullptr) {
        std::uint32_t used = 0;
        return Z_CERT_from_binary(ctx, 0, type, static_cast<std::uint32_t>(der.size()), der.data(),
                                  consumed != nullptr ? consumed : &used, holder.out());
    }

    // An RSA private key from openssl's PKCS #1 DER.
    void privateKey(const std::filesystem::path& pem, ZEL::UniquePtr<Z_PKEY>& holder) {
        const Bytes der = asBytes(runOpenssl({"rsa", "-in", pem.string(), "-traditional", "-outform", "DER"}));
        ASSERT_EQ(Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(der.size()),
                                             der.data(), nullptr, holder.out()),
                  0);
    }

    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    Z_PKEY_CTX* keys = nullptr;
};

// A self-signed certificate made by openssl in the folder: key.pem, cert.pem and cert.der.
inline void makeSelfSigned(const TempDir& dir, const std::string& keySpec, const std::string& digest,
                           const std::vector<std::string>& extra = {}) {
    const std::string key = (dir / "key.pem").string();
    // -nodes leaves the key unencrypted, so later commands can read it without a passphrase.
    std::vector<std::string> args = {"req", "-x509", "-newkey", keySpec, "-nodes", "-keyout", key, "-out",
                                     (dir / "cert.pem").string(), "-subj", "/CN=Tavolix test/O=Zel", "-days", "30",
                                     "-" + digest};
    args.insert(args.end(), extra.begin(), extra.end());
    runOpenssl(args);
    runOpenssl({"x509", "-in", (dir / "cert.pem").string(), "-outform", "DER", "-out", (dir / "cert.der").string()});
}

}  // namespace zel::test
