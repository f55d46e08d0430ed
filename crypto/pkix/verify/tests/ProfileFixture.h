#pragma once

// Chains for the profile modules, made by the openssl command with `openssl ca` (so that each
// certificate gets the dates, digest, subject and extensions a case needs): EC keys on P-256,
// P-384 and P-521 and RSA keys, each certificate with a key of its own.

#include "VerifyFixture.h"

#include <fstream>
#include <map>

namespace zel::test {

struct CertSpec {
    std::string name;
    std::string key;     // "P-256", "P-384", "P-521" or "RSA" followed by the size
    std::string subject; // openssl -subj form
    std::string issuer;  // empty: self-signed
    std::string digest;  // openssl -md name
    std::string extensions;
    std::string start = "20240115000000Z";
    std::string end = "20260115000000Z";
};

class ProfileMaker {
public:
    ProfileMaker() {
        std::filesystem::create_directory(dir / "new");
        write(dir / "index.txt", "");
        write(dir / "serial", "01");
        write(dir / "ca.cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + (dir / "index.txt").string() +
                                  "\nnew_certs_dir=" + (dir / "new").string() + "\nserial=" +
                                  (dir / "serial").string() +
                                  "\ndefault_md=sha256\npolicy=p\nunique_subject=no\n[p]\n"
                                  "[req]\ndistinguished_name=dn\n[dn]\n");
    }

    std::filesystem::path make(const CertSpec& wanted) {
        const auto key = keyFor(wanted.name, wanted.key);
        const auto csr = dir / (wanted.name + ".csr");
        const auto ext = dir / (wanted.name + ".ext");
        const auto pem = dir / (wanted.name + ".pem");
        write(ext, wanted.extensions);
        runOpenssl({"req", "-new", "-key", key.string(), "-subj", wanted.subject, "-out", csr.string(), "-config",
                    (dir / "ca.cnf").string()});
        std::vector<std::string> args = {"ca", "-batch", "-config", (dir / "ca.cnf").string(), "-in", csr.string(),
                                         "-out", pem.string(), "-md", wanted.digest, "-extfile", ext.string(),
                                         "-startdate", wanted.start, "-enddate", wanted.end, "-preserveDN", "-notext"};
        if (wanted.issuer.empty()) {
            args.insert(args.end(), {"-selfsign", "-keyfile", key.string()});
        } else {
            args.insert(args.end(), {"-cert", (dir / (wanted.issuer + ".pem")).string(), "-keyfile",
                                     keys.at(wanted.issuer).string()});
        }
        runOpenssl(args);
        return pem;
    }

    std::filesystem::path path(const std::string& name) const { return dir / (name + ".pem"); }

    TempDir dir;

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path);
        if (!text.empty()) out << text << "\n";
    }
    std::filesystem::path keyFor(const std::string& name, const std::string& kind) {
        const auto path = dir / (name + ".key");
        if (kind.rfind("RSA", 0) == 0) {
            runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + kind.substr(3), "-out",
                        path.string()});
        } else {
            runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + kind, "-pkeyopt",
                        "ec_param_enc:named_curve", "-out", path.string()});
        }
        keys[name] = path;
        return path;
    }
    std::map<std::string, std::filesystem::path> keys;
};

// What one validation gave.
struct Outcome {
    int status = -1;
    std::int32_t valid = -1;
    std::int32_t reason = -1;
    std::int32_t position = -1;
    std::uint32_t resultBits = 0;
};

class ProfileTest : public VerifyTest {
protected:
    // Builds [target, given...] with the root in the store (trust 1, or 9 with the EV-root mark)
    // and runs it under the flags at the time (GeneralizedTime text; empty: now).
    Outcome validate(const std::vector<std::filesystem::path>& chain, const std::filesystem::path& root,
                     std::uint32_t flags, const std::string& time, std::int32_t trust = 1) {
        Outcome out;
        time_ = time;
        if (time_.empty()) {
            params->time = nullptr;
        } else {
            EXPECT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_TIME, const_cast<char*>(time_.c_str())), 0);
        }
        setFlags(flags);
        resetStore();
        storeCert(readCert(root), trust);
        std::vector<Z_CERT*> certs;
        for (const auto& path : chain) certs.push_back(readCert(path));
        EXPECT_EQ(build(certs), 0);
        out.status = run(&out.valid);
        out.reason = reason();
        out.position = position();
        out.resultBits = ctx->resultBits;
        return out;
    }
    void resetStore() {
        static_cast<void>(Z_CERT_STORE_free(store));
        store = nullptr;
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
    }
    std::string time_;
};

// `openssl verify` of the target with the root trusted and the given certificates untrusted,
// with extra options; true when it accepts.
inline bool opensslAccepts(const std::filesystem::path& target, const std::filesystem::path& root,
                           const std::vector<std::filesystem::path>& untrusted,
                           const std::vector<std::string>& options, std::string* said = nullptr) {
    std::vector<std::string> argv = {"openssl", "verify", "-CAfile", root.string()};
    for (const auto& path : untrusted) argv.insert(argv.end(), {"-untrusted", path.string()});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(target.string());
    const ProcessResult result = runProcess(argv);
    if (said != nullptr) *said = result.out + result.err;
    return result.exitCode == 0;
}

// Seconds since the epoch of GeneralizedTime text, for `openssl verify -attime`.
inline std::string epochOf(const std::string& generalized) {
    const ProcessResult result = runProcess(
        {kSystemPython, "-c",
         "import sys, datetime; t = datetime.datetime.strptime(sys.argv[1], '%Y%m%d%H%M%SZ')"
         ".replace(tzinfo=datetime.timezone.utc); print(int(t.timestamp()))",
         generalized});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace zel::test
