// Importing a signed token file of 100 tokens, each seed under the file's password: the file
// strategy of the provisioner (open with the password, check the signer and the batch
// signature, read and convert every record) and the removal of each token's seed password, as
// ImportTokensToDevice runs them before the tokens go to a device. Milliseconds per import are
// in the "ms_per_import" counter. No OpenSSL counterpart: the file format is the system's own.

#include "engine/policy/SettingsStores.h"
#include "harness/Process.h"
#include "platform/SettingsLocator.h"
#include "plugin/ZtpString.h"
#include "provisioning/Provisioner.h"
#include "tokendb/databases/TokenDatabasePassword.h"
#include "tokendb/databases/XMLTokenDatabase.h"

#include <benchmark/benchmark.h>

#include <QSettings>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
        const std::string key = (folder / "signer.key").string();
        const std::string certificate = (folder / "signer.crt").string();
        static_cast<void>(zel::test::runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                                 certificate, "-subj", "/CN=benchmark signer", "-days", "1"}));
        const std::string der = zel::test::runOpenssl({"x509", "-in", certificate, "-outform", "DER"});
        const std::string digest = zel::test::runOpenssl({"dgst", "-sha256", "-r"}, der).substr(0, 64);
        const std::shared_ptr<QSettings> machine = libraryMachineStore();
        machine->setValue(QLatin1String(kTrustedSignersSetting), QStringList{QString::fromStdString(digest)});
        machine->sync();
        path = (folder / "hundred.tvtid").string();
        if (!write()) return;
        const zel::test::ProcessResult signedRun = zel::test::runProcess(
            {zel::test::kSystemPython, std::string(ZEL_SOURCE_ROOT) + "/api/demo/sign-token-file", path, key, certificate});
        ready = signedRun.exitCode == 0;
    }
    ~SignedFile() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    bool write() const {
        XMLTokenDatabase file;
        file.setPath(QString::fromStdString(path));
        file.setImportMode(true);
        for (int i = 0; i < kTokens; ++i) {
            auto token = std::make_shared<Token>();
            auto attributes = token->attributes();
            const std::string serial = std::to_string(100000000000LL + i);
            attributes->setSerialNumber(ZtpBytes(reinterpret_cast<const unsigned char*>(serial.data()), 12));
            attributes->setAlgorithmType(1);
            attributes->setDigits(8);
            attributes->setInterval(60);
            attributes->setFormFactor(0x20000000);
            attributes->setTimeDerivedSeed(true);
            ZtpCompactDate death;
            std::memcpy(death.text, "20991231", 8);
            attributes->setDeathDate(death);
            unsigned char seed[16];
            for (int b = 0; b < 16; ++b) seed[b] = static_cast<unsigned char>(i * 16 + b);
            token->setSeed(ZtpBytes(seed, sizeof seed));
            if (!TokenDatabasePassword(token).changePassword(QString(), QString::fromLatin1(kPassword))) return false;
            if (file.addToken(token) != kTokenDbOk) return false;
        }
        return file.save() == kTokenDbOk;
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
