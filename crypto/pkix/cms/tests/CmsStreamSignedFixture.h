#pragma once

// Signers for the SignedData stream tests: a CA made by openssl, signers it certified and a
// stranger that certified itself, a store that trusts the CA and path-validation parameters.

#include "CmsStreamFixture.h"
#include "SignedDataFixture.h"

namespace zel::test {

// What a read answered, the byte it gave (-1 for none) and the stream's I/O flags after it.
struct OneByteRead {
    int result;
    int byte;
    int flags;
    bool operator==(const OneByteRead&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const OneByteRead& r) {
    return out << "{" << r.result << ", " << r.byte << ", " << r.flags << "}";
}

class CmsStreamSignedTest : public CmsStreamTest {
protected:
    void SetUp() override {
        CmsStreamTest::SetUp();
        ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &certs), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
        caKey = (dir / "ca.key").string();
        caCert = (dir / "ca.pem").string();
        static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", caCert,
                                      "-subj", "/CN=Stream CA", "-days", "2", "-addext",
                                      "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign,cRLSign"}));
        alice = make("alice", true);
        bob = make("bob", true);
        stranger = make("stranger", false);
        ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
        const Octets caDer = octetsOf(runOpenssl({"x509", "-in", caCert, "-outform", "DER"}));
        ASSERT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(caDer.size()),
                                         caDer.data(), nullptr, &ca),
                  0);
        trustCertificate(store, ca, 1);
    }
    void TearDown() override {
        for (Signer* s : {&alice, &bob, &stranger}) {
            static_cast<void>(Z_CERT_free(s->cert));
            static_cast<void>(Z_PKEY_free(s->key));
        }
        static_cast<void>(Z_CERT_free(ca));
        static_cast<void>(Z_CERT_STORE_free(store));
        static_cast<void>(zi_verify_params_free(params));
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        static_cast<void>(Z_CERT_CTX_free(certs));
        CmsStreamTest::TearDown();
    }

    // A signer certified by the CA, or (certified false) by itself.
    Signer make(const std::string& name, bool certified) {
        return makeSigner(dir.path(), name, 2048, certified ? caCert : std::string(), caKey, certs, keyCtx);
    }

    // A SignedData object to stream out, with the given signers.
    void* signedObject(const std::vector<Signer*>& signers) {
        void* object = newContent(ZI_CMS_SIGNED_DATA);
        for (Signer* s : signers) addSigner(ctx, object, *s);
        return object;
    }

    // The top-level stream set up to check signers against the store and parameters.
    auto verifying(bool on = true) {
        return [this, on](Z_BIO* top) {
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_TRUSTED, 0, store), 1);
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_PARAMS, 0, params), 1);
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_VERIFY, on ? 1 : 0, nullptr), 1);
        };
    }

    // A read through a top-level stream over `object` that verifies against the store, from a
    // source handing out `chunk` bytes at a time. Each retry without content is a stop:
    // `onStop(n)` runs at the n-th, before the read goes on.
    struct Stopped {
        Octets bytes;
        bool ok = false;
        int stops = 0;
    };
    template <typename OnStop>
    Stopped readWithStops(void* object, const Octets& message, std::size_t chunk, OnStop onStop) {
        Stopped result;
        SourceState source;
        source.data = message;
        source.chunk = chunk;
        Z_BIO* below = newSource(&source);
        Z_BIO* top = topOver(object);
        if (below == nullptr || top == nullptr) {
            ADD_FAILURE() << "no streams";
            static_cast<void>(Z_BIO_free(top));
            static_cast<void>(Z_BIO_free(below));
            return result;
        }
        zi_cms_stream_push(top, below);
        verifying()(top);
        std::uint8_t buffer[64];
        for (int tries = 0; tries < kRetryLimit; ++tries) {
            const int got = Z_BIO_read(top, buffer, sizeof buffer);
            if (got > 0) {
                result.bytes.insert(result.bytes.end(), buffer, buffer + got);
                continue;
            }
            if (got == 0) {
                result.ok = true;
                break;
            }
            if (Z_BIO_should_retry(top) <= 0) break;
            // A source that stalls is not a stop; only the filter's own retry is.
            if (!stoppedBelow(top)) continue;
            onStop(++result.stops);
        }
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        return result;
    }
    // Whether a filter of the chain under `top` is waiting for detached content.
    static bool stoppedBelow(Z_BIO* top) {
        for (Z_BIO* s = top->next; s != nullptr; s = s->next) {
            if (s->num == ZI_CMS_STREAM_READ_COLLECT) return true;
        }
        return false;
    }

    // Reads `message` through a top-level stream that verifies against the store, from a source
    // that hands it over whole, one byte per read, until the end or a failure: what each read
    // answered, the byte it gave and the stream's I/O flags.
    std::vector<OneByteRead> oneByteReadTable(const Octets& message) {
        std::vector<OneByteRead> table;
        SourceState source;
        source.data = message;
        source.chunk = message.size();
        Z_BIO* below = newSource(&source);
        Z_BIO* top = topOver(newContent(ZI_CMS_SIGNED_DATA));
        if (below != nullptr && top != nullptr) {
            zi_cms_stream_push(top, below);
            verifying()(top);
            for (std::size_t reads = 0; reads <= message.size() + 4; ++reads) {
                std::uint8_t byte = 0;
                const int got = Z_BIO_read(top, &byte, 1);
                table.push_back({got, got > 0 ? int{byte} : -1, top->flags});
                if (got <= 0) break;
            }
        }
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        return table;
    }

    // openssl cms -sign over `content` with the signers' arguments, as DER.
    Octets opensslSign(const Octets& content, std::vector<std::string> args) {
        const std::string in = file("content.bin", content);
        std::vector<std::string> all = {"cms", "-sign", "-binary", "-in", in, "-outform", "DER"};
        all.insert(all.end(), args.begin(), args.end());
        return opensslOut(all);
    }
    std::vector<std::string> signerArgs(const Signer& s) { return {"-signer", s.certPath, "-inkey", s.keyPath}; }

    // openssl cms -verify against the CA: the content it gives out, or empty on failure.
    Octets opensslVerify(const Octets& message) {
        const std::string in = file("signed.der", message);
        const std::string out = (dir / "verified.bin").string();
        const ProcessResult r = runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", in,
                                            "-CAfile", caCert, "-purpose", "any", "-out", out});
        if (r.exitCode != 0) return {};
        return octetsOf(readFile(out));
    }

    Z_CERT_CTX* certs = nullptr;
    Z_PKEY_CTX* keyCtx = nullptr;
    std::string caKey, caCert;
    Signer alice, bob, stranger;
    Z_VERIFY_PARAMS* params = nullptr;
    Z_CERT_STORE* store = nullptr;
    Z_CERT* ca = nullptr;
};

}  // namespace zel::test
