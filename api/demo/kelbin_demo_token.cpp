// kelbin-demo-token FILE SIGNER_DIGEST [--no-password]: switches the software-token store on in
// the settings this process sees (the run-demo script points them at a temporary folder), lists
// the demonstration signer's certificate digest in the machine setting of trusted token-file
// signers, and writes the demonstration token to FILE as a token batch file, its seed
// protected by the demonstration password (left unprotected with --no-password, as the
// desktop's road takes it: a person there types no password). run-demo then signs the file,
// imports it through libkelbin32.so (kelbin-import) and reads its codes (kelbin-codes).

#include "DemoStore.h"

#include "engine/policy/SettingsStores.h"
#include "engine/runtime/LibraryLogging.h"
#include "tokendb/databases/TokenDatabasePassword.h"
#include "tokendb/databases/TokenRecordConversion.h"
#include "tokendb/databases/XMLTokenDatabase.h"

#include <QSettings>

#include <cstdio>
#include <cstring>

using namespace ZEL::Tavolix;

namespace {

constexpr int kArguments = 3;
constexpr const char* kNoPasswordOption = "--no-password";
// A token file's import takes only tokens that live at least another day.
constexpr char kDemoDeathDate[] = "20991231";

int writeDemoFile(const QString& path, bool protectSeed) {
    XMLTokenDatabase file;
    file.setPath(path);
    file.setImportMode(true);
    for (const std::shared_ptr<Token>& token : Demo::demoTokens()) {
        // What a token file says of a software token beside the token itself.
        token->attributes()->setFormFactor(static_cast<std::int32_t>(kSoftwareTokenFormFactor));
        ZtpCompactDate death;
        std::memcpy(death.text, kDemoDeathDate, sizeof death.text);
        token->attributes()->setDeathDate(death);
        if (protectSeed &&
            !TokenDatabasePassword(token).changePassword(QString(), QString::fromLatin1(Demo::kDemoPassword)))
            return 1;
        if (file.addToken(token) != kTokenDbOk) return 1;
    }
    return file.save() == kTokenDbOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool unprotected = argc == kArguments + 1 && std::strcmp(argv[kArguments], kNoPasswordOption) == 0;
    if (argc != kArguments && !unprotected) {
        std::fprintf(stderr, "usage: kelbin-demo-token FILE SIGNER_SHA256 [--no-password]\n");
        return 2;
    }
    initializeLibraryLogging(kLibraryCategory);
    Demo::enableStorePlugin(QString::fromUtf8(KELBIN_DEMO_STORE_PLUGIN));
    const std::shared_ptr<QSettings> machine = libraryMachineStore();
    machine->setValue(QLatin1String(kTrustedSignersSetting), QStringList{QString::fromUtf8(argv[2])});
    machine->sync();
    if (writeDemoFile(QString::fromUtf8(argv[1]), !unprotected) != 0) {
        std::fprintf(stderr, "the demonstration token file could not be written\n");
        return 1;
    }
    std::printf("wrote demonstration token %s (AES-128 seed of FIPS-197 C.1, %d digits every %d s)\n",
                Demo::kDemoSerial, Demo::kDemoDigits, Demo::kDemoInterval);
    return 0;
}
