// Importing a signed token file of 100 tokens, each seed under the file's password: the file
// strategy of the provisioner (open with the password, check the signer and the batch
// signature, read and convert every record) and the removal of each token's seed password, as
// ImportTokensToDevice runs them before the tokens go to a device. Milliseconds per import are
// in the "ms_per_import" counter. No OpenSSL counterpart: the file format is the system's own.

#include "SignedTokenFile.h"

#include "platform/SettingsLocator.h"
#include "provisioning/Provisioner.h"
#include "tokendb/databases/TokenDatabasePassword.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace ZEL::Tavolix;

constexpr int kTokens = 100;
constexpr const char* kPassword = "benchmark file password";

// The file, its signer and the settings that trust it, made once in a folder of its own.
struct SignedFile {
    std::filesystem::path folder;
    std::string path;
    bool ready = false;

    SignedFile() {
        char pattern[] = "/tmp/zel-bench-tokenfile.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        ::setenv(ZEL::Platform::kSettingsRootVariable, (folder / "settings").c_str(), 1);
        path = (folder / "hundred.tvtid").string();
        ready = zel::bench::writeSignedTokenFile(path, kTokens, 100000000000LL, kPassword,
                                                 zel::bench::trustNewSigner(folder))
                    .empty();
    }
    ~SignedFile() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

void signedHundredTokenFile(benchmark::State& state) {
    static SignedFile file;
    if (!file.ready) {
        state.SkipWithError("the signed token file could not be made");
        return;
    }
    const QString path = QString::fromStdString(file.path);
    const OtpAlgorithmType timeBased(true, false, false, false);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ProvisionedTokens tokens;
        try {
            Provisioner provisioner(path, QString::fromLatin1(kPassword), timeBased, nullptr, QUuid());
            tokens = provisioner.provision();
        } catch (const ProvisionerException& e) {
            state.SkipWithError(("the file was refused with code " + std::to_string(e.code())).c_str());
            return;
        }
        bool opened = tokens.size() == kTokens;
        for (const std::shared_ptr<Token>& token : tokens) {
            opened = TokenDatabasePassword(token).changePassword(QString::fromLatin1(kPassword), QString()) && opened;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!opened) {
            state.SkipWithError("the file did not import whole");
            return;
        }
    }
    state.counters["ms_per_import"] = 1000.0 * seconds / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTokens);
}

}  // namespace

BENCHMARK(signedHundredTokenFile)->Name("token_file_import/signed_100_tokens/ours")->Unit(benchmark::kMillisecond);
