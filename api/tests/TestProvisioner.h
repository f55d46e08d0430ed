#pragma once

// A provisioner of the tests' own in place of the provisioning and token-file libraries, and
// the token files it reads. It checks a file source as the real provisioner does (missing
// file 4, a name not ending in ".tvtid" 7, unreadable or empty first line 3, no "xml" in the
// first line 5, wrong file password 2); a source starting with "https://" is a CT-KIP
// source, which stores its one token on the target device itself. Each token of a file
// carries a password of its own, which the password helper checks.
//
// A test token file:
//   <?xml version="1.0"?>
//   <TokenFile password="...">
//     <Token serial="4000" death="20310316" password="..." binding="SN-da000000"/>
//   </TokenFile>

#include "engine/manager/KelbinTokenManager.h"
#include "engine/manager/Provisioning.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

struct FileToken {
    std::string serial;
    std::string deathDate = "20991231";  // YYYYMMDD; empty for none
    std::string password;                // the token's own protection
    std::string binding;                 // the DeviceSerialNumber element
};

void writeTokenFile(const std::filesystem::path& path, const std::string& filePassword,
                    const std::vector<FileToken>& tokens);

// A token as a file or a CT-KIP exchange gives it.
std::shared_ptr<ZEL::Tavolix::Token> makeFileToken(const FileToken& token);

class TestProvisionerFactory final : public ZEL::Tavolix::IProvisionerFactory {
public:
    std::unique_ptr<ZEL::Tavolix::IProvisioner> createProvisioner(
        const QString& source, const QString& password, const ZEL::Tavolix::OtpAlgorithmType& algorithms,
        std::shared_ptr<ZEL::Tavolix::KelbinTokenManager> manager, const QUuid& device) override;
    std::unique_ptr<ZEL::Tavolix::ITokenDatabasePassword> createTokenPassword(
        std::shared_ptr<ZEL::Tavolix::Token> token) override;

    // What the tests script.
    std::optional<int> failMaking;     // createProvisioner throws this code
    std::optional<int> failProvision;  // provision throws this code
    std::optional<FileToken> ctkipToken;  // what a CT-KIP exchange stores

    // What the import asked.
    int provisionersMade = 0;
    QString lastSource;
    QString lastPassword;
    ZEL::Tavolix::OtpAlgorithmType lastAlgorithms;
    QUuid lastDevice;
    int passwordChecks = 0;
    // Each token's password, by serial, as the last file read left it.
    QMap<QString, QString> tokenPasswords;
};

}  // namespace zel::test
