#pragma once

// The PKCS #12 codec as a caller finds it (resource 4500 through the library context), one
// PKCS #12 object per test, and a set of test material made once by the openssl command: an
// RSA-2048 key with its certificate, issued by a CA whose certificate comes along.

#include "pkix/pkcs12/p12_codec.h"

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

#include <memory>
#include <string>
#include <vector>

namespace zel::test {

inline Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Key, certificate and CA made by openssl, with the DER forms the tests compare against.
struct P12Material {
    TempDir dir;
    std::string keyPem;
    std::string leafPem;
    std::string caPem;
    Bytes keyDer;   // the traditional RSAPrivateKey
    Bytes leafDer;
    Bytes caDer;
    Bytes leafSha1;  // the localKeyID openssl writes
    Bytes caKeyDer;  // the CA's traditional RSAPrivateKey

    P12Material() {
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("key.pem")});
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("ca.key")});
        runOpenssl({"req", "-x509", "-new", "-key", path("ca.key"), "-subj", "/CN=P12 Test CA", "-days", "30", "-out",
                    path("ca.pem")});
        runOpenssl({"req", "-new", "-key", path("key.pem"), "-subj", "/CN=P12 Leaf", "-out", path("leaf.csr")});
        runOpenssl({"x509", "-req", "-in", path("leaf.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                    "-set_serial", "2", "-days", "30", "-out", path("leaf.pem")});
        keyPem = readFile(dir / "key.pem");
        leafPem = readFile(dir / "leaf.pem");
        caPem = readFile(dir / "ca.pem");
        keyDer = asBytes(runOpenssl({"rsa", "-in", path("key.pem"), "-traditional", "-outform", "DER"}));
        leafDer = asBytes(runOpenssl({"x509", "-in", path("leaf.pem"), "-outform", "DER"}));
        caDer = asBytes(runOpenssl({"x509", "-in", path("ca.pem"), "-outform", "DER"}));
        std::string fingerprint = runOpenssl({"x509", "-in", path("leaf.pem"), "-noout", "-fingerprint", "-sha1"});
        fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
        std::string hex;
        for (char c : fingerprint) {
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        }
        leafSha1 = fromHex(hex);
        // The second pair (the CA's key and certificate) and both keys as PrivateKeyInfo DER,
        // with the certificates' DER, as files p12_build.py takes.
        caKeyDer = asBytes(runOpenssl({"rsa", "-in", path("ca.key"), "-traditional", "-outform", "DER"}));
        runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", path("key.pem"), "-outform", "DER", "-out", path("key.p8")});
        runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", path("ca.key"), "-outform", "DER", "-out", path("ca.p8")});
        runOpenssl({"x509", "-in", path("leaf.pem"), "-outform", "DER", "-out", path("leaf.der")});
        runOpenssl({"x509", "-in", path("ca.pem"), "-outform", "DER", "-out", path("ca.der")});
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A PFX of key, leaf and CA made by `openssl pkcs12 -export` with the extra options.
    Bytes exported(const std::string& password, const std::vector<std::string>& options) const {
        std::vector<std::string> args = {"pkcs12", "-export", "-inkey", path("key.pem"), "-in", path("leaf.pem"),
                                         "-certfile", path("ca.pem"), "-name", "leaf name", "-passout",
                                         "pass:" + password};
        args.insert(args.end(), options.begin(), options.end());
        return asBytes(runOpenssl(args));
    }
};

// One material set for the whole test program: two RSA-2048 keys take a while.
inline const P12Material& material() {
    static const P12Material* made = new P12Material();
    return *made;
}

#ifndef ZEL_PKCS12_TEST_DIR
#error "ZEL_PKCS12_TEST_DIR names the folder of p12_build.py"
#endif

// A PFX written bag by bag by p12_build.py (beside this file), for the files the openssl
// command does not make: bag order, localKeyIDs and key parameters of the test's choosing.
inline Bytes builtPfx(const std::string& password, const std::vector<std::string>& bags) {
    TempDir dir;
    const std::string out = (dir / "built.p12").string();
    std::vector<std::string> argv = {
        kSystemPython, "-W", "ignore", std::string(ZEL_PKCS12_TEST_DIR) + "/p12_build.py", out, password};
    argv.insert(argv.end(), bags.begin(), bags.end());
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return asBytes(readFile(out));
}

// A wrong password fails a block cipher's padding check in nearly every case, but about once in
// 256 the check passes and the garbage that comes out is refused as malformed instead. The
// files here have a new salt each time they are made, so `attempt` (which makes a file, decodes
// it with the wrong password and answers the code) runs again on that rare answer, at most four
// times in all; its first other answer is the result.
template <class Attempt>
int wrongPasswordResult(Attempt attempt) {
    int rc = Z_ERR_BAD_FORMAT;
    for (int tries = 0; tries < 4 && rc == Z_ERR_BAD_FORMAT; ++tries) rc = attempt();
    return rc;
}

// An object's DER through its two-pass encoder (a null buffer asks for the length).
template <class Object>
Bytes encodedBy(Object* object, int (*encode)(Object*, std::uint32_t, std::uint8_t*, std::uint32_t*)) {
    std::uint32_t length = 0;
    EXPECT_EQ(encode(object, 0, nullptr, &length), 0);
    Bytes out(length);
    EXPECT_EQ(encode(object, length, out.data(), &length), 0);
    out.resize(length);
    return out;
}

class P12Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(Z_LIB_CTX_get_resource(lib, ZI_RES_PKCS12, ZI_PKCS12_MODULE, 0, nullptr, &item), 0);
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &table), 0);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->newModule(lib, item, nullptr, &module), 0);
        object = newObject();
    }
    void TearDown() override {
        for (Z_P12_OBJ* o : objects) static_cast<void>(table->freeObject(o));
        if (module != nullptr) static_cast<void>(table->freeModule(module));
        if (lib != nullptr) static_cast<void>(Z_LIB_CTX_free(lib));
        Z_GLOBAL_cleanup();
    }

    Z_P12_OBJ* newObject() {
        Z_P12_OBJ* o = nullptr;
        EXPECT_EQ(table->newObject(module, nullptr, &o), 0);
        if (o != nullptr) objects.push_back(o);
        return o;
    }

    static void setText(Z_P12_OBJ* o, const char* password) {
        ASSERT_EQ(zi_p12_obj_set_info(o, ZI_P12_INFO_GENERAL_TEXT, const_cast<char*>(password)), 0);
    }
    int decode(Z_P12_OBJ* o, const Bytes& pfx, std::uint32_t options = 0) {
        std::uint32_t consumed = 0;
        return table->decode(o, 0, options, static_cast<std::uint32_t>(pfx.size()), pfx.data(), &consumed);
    }
    Bytes encode(Z_P12_OBJ* o, int* status = nullptr) {
        std::uint32_t length = 0;
        int rc = table->encode(o, 0, nullptr, &length);
        Bytes out(length);
        if (rc == 0) rc = table->encode(o, length, out.data(), &length);
        if (status != nullptr) *status = rc;
        else EXPECT_EQ(rc, 0);
        return rc == 0 ? out : Bytes{};
    }
    static std::int32_t count(Z_P12_OBJ* o) {
        std::int32_t n = -1;
        EXPECT_EQ(zi_p12_obj_get_info(o, ZI_P12_INFO_COUNT, &n), 0);
        return n;
    }
    static Z_P12_ENTRY* entry(Z_P12_OBJ* o, std::int32_t i) {
        Z_P12_ENTRY* e = nullptr;
        EXPECT_EQ(zi_p12_entry_get(o, i, &e), 0);
        return e;
    }
    static Bytes keyDer(Z_PKEY* key) { return encodedBy(key, Z_PKEY_to_binary); }
    static Bytes certDer(Z_CERT* cert) { return encodedBy(cert, Z_CERT_to_binary); }
    // The attribute of a kind, or empty.
    static Bytes attribute(const Z_P12_ENTRY* e, std::int32_t kind) {
        if (e == nullptr || e->attributes == nullptr) return {};
        for (std::uint32_t i = 0; i < e->attributes->count; ++i) {
            const Z_P12_ATTR& a = e->attributes->items[i];
            if (a.kind == kind) return Bytes(a.bytes, a.bytes + a.length);
        }
        return {};
    }
    // Text as a friendlyName's BMPString contents.
    static Bytes bmp(const std::string& text) {
        Bytes out;
        for (char c : text) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(c));
        }
        return out;
    }

    void loadKey(const Bytes& der, ZEL::UniquePtr<Z_PKEY>& into) {
        Z_PKEY_CTX* keys = nullptr;
        ASSERT_EQ(table->getInfo(module, ZI_P12_MODULE_KEYS, &keys), 0);
        ASSERT_EQ(Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(der.size()),
                                             der.data(), nullptr, into.out()),
                  0);
    }
    void loadCert(const Bytes& der, ZEL::UniquePtr<Z_CERT>& into) {
        Z_CERT_CTX* certs = nullptr;
        ASSERT_EQ(table->getInfo(module, ZI_P12_MODULE_CERTS, &certs), 0);
        std::uint32_t used = 0;
        ASSERT_EQ(Z_CERT_from_binary(certs, 0, 1, static_cast<std::uint32_t>(der.size()), der.data(), &used,
                                     into.out()),
                  0);
    }

    Z_LIB_CTX* lib = nullptr;
    const ZI_P12_CODEC_METHOD* table = nullptr;
    Z_P12_CODEC* module = nullptr;
    Z_P12_OBJ* object = nullptr;
    std::vector<Z_P12_OBJ*> objects;
};

}  // namespace zel::test
