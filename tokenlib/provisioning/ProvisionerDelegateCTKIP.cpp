#include "provisioning/ProvisionerDelegateCTKIP.h"

#include "ZEL/SecretMemory.h"
#include "engine/manager/KelbinTokenManager.h"
#include "engine/policy/SettingsStores.h"
#include "osservice/HttpService.h"
#include "platform/SecretQtText.h"
#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/ProvisioningTransport.h"

#include <ZelLogger/Logger.h>

namespace ZEL::Tavolix {

namespace {

// The service's failures as the provisioner's codes (0 among them: a failed transport).
int provisionerCode(int serviceResult) {
    switch (serviceResult) {
        case CTKIP::kProvisioningHttpFailed: return kProvisionerServiceFailed;
        case CTKIP::kProvisioningBadReply: return kProvisionerServiceRefused;
        default: return kProvisionerNoDelegate;
    }
}

QString serialText(const ZtpString<unsigned char>& serial) {
    if (serial.data() == nullptr) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(serial.data()), static_cast<qsizetype>(serial.length()));
}

}  // namespace

int ProvisionerDelegateCTKIP::runService(const std::string& source, const std::string& activationCode,
                                         CTKIP::IZelCtkipProvider* keyProvider,
                                         std::shared_ptr<ZelTokenImportData>& importData,
                                         ZtpString<unsigned char>& serial) {
    const ProvisioningRequest request(source, activationCode, kProvisioningProductVersion, kProvisioningManufacturer,
                                      "", kProvisioningProductName, "", keyProvider,
                                      OSService::kCertificateModeAsk);
    const std::shared_ptr<ProvisioningService> service = CTKIP::createProvisioningService(CTKIP::kCtkipFourPass, request);
    if (!service) return CTKIP::kProvisioningFailed;
    return keyProvider == nullptr ? service->startService(importData) : service->finishService(serial);
}

ProvisionedTokens ProvisionerDelegateCTKIP::provision(const QString& source, const QString& password,
                                                      OtpAlgorithmType algorithm,
                                                      std::shared_ptr<KelbinTokenManager> tokenManager,
                                                      const QUuid& device) {
    if (!algorithm.aesTimeBased) throw ProvisionerException(kProvisionerNotXml);
    const std::string address = source.toLocal8Bit().toStdString();
    if (!provisioningAddressAllowed(address)) {
        ZelLogger::Logger::logError(kLibraryCategory,
                                    "CT-KIP refused: plain http is allowed only to the loopback address, not " +
                                        address);
        throw ProvisionerException(kProvisionerServiceRefused);
    }
    // A device's provider context is its own CT-KIP key provider, or null.
    auto* deviceProvider =
        static_cast<CTKIP::IZelCtkipProvider*>(tokenManager ? tokenManager->deviceEngine(device) : nullptr);

    ZEL::Platform::SecretQByteArray utf8 = password.toUtf8();
    std::string activationCode(utf8.text().constData(), static_cast<std::size_t>(utf8.size()));
    std::shared_ptr<ZelTokenImportData> importData;
    ZtpString<unsigned char> serial;
    const int rc = runService(address, activationCode, deviceProvider, importData, serial);
    ZEL::secureWipe(activationCode.data(), activationCode.size());
    if (rc != 0) throw ProvisionerException(provisionerCode(rc));

    ProvisionedTokens tokens;
    if (deviceProvider != nullptr) {
        // The token was made inside the device after the session's list was read: the list
        // catches up first, or the new serial could never be selected. A refresh that reports
        // a lost selection still read the list; the selection decides.
        static_cast<void>(tokenManager->refreshTokens());
        if (tokenManager->selectToken(serialText(serial)) != 0) throw ProvisionerException(kProvisionerNoDelegate);
        return tokens;
    }
    if (!importData) throw ProvisionerException(kProvisionerNoSuchFile);
    const std::shared_ptr<Token> token = Token::fromImportData(*importData);
    if (!token) throw ProvisionerException(kProvisionerNoDelegate);
    tokens.insert(serialText(token->serialNumber()), token);
    return tokens;
}

}  // namespace ZEL::Tavolix
