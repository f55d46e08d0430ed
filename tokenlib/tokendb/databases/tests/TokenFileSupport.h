#pragma once

// What the token database tests share: a signer made by the openssl command (its key, its
// certificate and the certificate's digest), the machine setting that trusts it, and token
// files written by the Python second implementation and by this library.

#include "engine/tokens/Token.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

struct Signer {
    std::string keyPem;          // path of the private key
    std::string certificateDer;  // the certificate's bytes
    std::string digest;          // SHA-256 of the certificate, lowercase hex, by the openssl command
};

// An RSA signer with a self-signed certificate; `padding` adds a comment of that many
// characters to the certificate, to make it large.
Signer makeSigner(const std::filesystem::path& dir, const std::string& name, int padding = 0);

// The machine setting listing trusted signers, in the settings the environment names now.
void trustSigners(const std::vector<std::string>& digests);

// Settings in a folder of the test's own, with the listed signers trusted by the machine
// setting.
class TokenFileEnvironment {
public:
    TokenFileEnvironment();
    ~TokenFileEnvironment();
    void trust(const std::vector<std::string>& digests);
    // The setting written as one comma-separated text, as a hand-edited file may hold it.
    void trustAsText(const std::string& text);
    const std::filesystem::path& dir() const { return m_dir.path(); }

private:
    TempDir m_dir;
    TempDir m_settings;
    EnvironmentGuard m_env;
};

// One token of a file the Python second implementation writes.
struct ModelToken {
    std::string serial;
    std::string seedHex;                            // the seed in the clear
    std::optional<std::string> protectPassword;     // the token's own seed password
    int alg = 1;
    int digits = 8;
    int interval = 60;
    std::optional<int> addPin;
    std::optional<int> pinType;
    std::optional<int> timeDerivedSeeds;
    std::optional<std::string> deathDate;           // YYYYMMDD
    std::optional<std::string> birthDate;           // YYYYMMDD, or the date text as the file holds it
    std::optional<std::string> serialBytes;         // the SN's raw bytes, in place of `serial`
    std::uint32_t formFactor = 0x20000000u;
    std::optional<std::string> label;
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct ModelFile {
    std::string password;  // the file's key input; empty for none
    std::optional<Signer> signer;
    bool withCertificate = true;
    bool flipSignature = false;
    std::optional<int> tamperRecord;
    std::optional<std::string> defBirth;  // the header's DefBirth: YYYYMMDD, or the date text itself
    std::vector<ModelToken> tokens;
};

void writeModelFile(const std::filesystem::path& path, const ModelFile& file);

// The lines a batch signature covers, read from a file's text alone; then the file signed by
// `signer` (its signature and certificate put into the trailer).
void signFile(const std::filesystem::path& path, const Signer& signer);

// A token as a test builds it: AES time-based, 8 digits, 60 seconds, death date given.
std::shared_ptr<ZEL::Tavolix::Token> makeToken(const std::string& serial, const std::string& seedHex,
                                               const std::string& deathDate = "20991231");

// The seed of a token as hex (its own length).
std::string seedHex(const ZEL::Tavolix::Token& token);

}  // namespace zel::test
