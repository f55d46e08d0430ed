/*
 * Prepares a token file that the library will accept as signed by a trusted signer. The first
 * function makes a key and certificate with the openssl command and enters the certificate's
 * digest in the machine settings; the second builds the tokens in memory, saves them as XML and
 * has a Python script sign the saved file. The signer returned by the first is what the second
 * signs with, so they run in that order.
 */
#include "SignedTokenFile.h"

#include "engine/policy/SettingsStores.h"
#include "harness/Process.h"
#include "plugin/ZtpString.h"
#include "tokendb/databases/TokenDatabasePassword.h"
#include "tokendb/databases/XMLTokenDatabase.h"

#include <QSettings>

#include <cstring>
#include <memory>

namespace zel::bench {

using namespace ZEL::Tavolix;

Signer trustNewSigner(const std::filesystem::path& folder) {
    Signer signer{(folder / "signer.key").string(), (folder / "signer.crt").string()};
    static_cast<void>(zel::test::runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", signer.key,
                                             "-out", signer.certificate, "-subj", "/CN=benchmark signer", "-days", "1"}));
    const std::string der = zel::test::runOpenssl({"x509", "-in", signer.certificate, "-outform", "DER"});
    // The -r format puts the digest first, and 64 hex characters are the 32 bytes of SHA-256; the
    // cut drops the file name after it. The digest is taken over the DER form, not the PEM text.
    const std::string digest = zel::test::runOpenssl({"dgst", "-sha256", "-r"}, der).substr(0, 64);
    const std::shared_ptr<QSettings> machine = libraryMachineStore();
    // This replaces the whole list, so signers trusted before are no longer in it.
    machine->setValue(QLatin1String(kTrustedSignersSetting), QStringList{QString::fromStdString(digest)});
    machine->sync();
    return signer;
}

std::string writeSignedTokenFile(const std::filesystem::path& path, int count, long long firstSerial,
                                 const std::string& seedPassword, const Signer& signer) {
    XMLTokenDatabase file;
    file.setPath(QString::fromStdString(path.string()));
    file.setImportMode(true);
    for (int i = 0; i < count; ++i) {
        auto token = std::make_shared<Token>();
        auto attributes = token->attributes();
        const std::string serial = std::to_string(firstSerial + i);
        // Exactly twelve characters are taken, so firstSerial and every serial counted up from it
        // must have twelve digits, as 100000000000 to 100000000099 do.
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
        // The seed has to be set first, as this step moves it from no password to seedPassword.
        if (!seedPassword.empty() &&
            !TokenDatabasePassword(token).changePassword(QString(), QString::fromStdString(seedPassword))) {
            return "a seed could not be put under the password";
        }
        if (file.addToken(token) != kTokenDbOk) return "the token file could not take a token";
    }
    if (file.save() != kTokenDbOk) return "the token file could not be written";
    // The script works on the file at path, so it can run only after save has written it.
    const zel::test::ProcessResult signedRun = zel::test::runProcess(
        {zel::test::kSystemPython, std::string(ZEL_SOURCE_ROOT) + "/api/demo/sign-token-file", path.string(),
         signer.key, signer.certificate});
    if (signedRun.exitCode != 0) return "the token file could not be signed: " + signedRun.err;
    return {};
}

}  // namespace zel::bench
