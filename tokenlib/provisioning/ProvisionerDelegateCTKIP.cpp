#include "provisioning/ProvisionerDelegateCTKIP.h"

#include "ZEL/SecretMemory.h"
#include "engine/manager/KelbinTokenManager.h"
#include "engine/policy/SettingsStores.h"
#include "osservice/HttpService.h"
#include "platform/SecretQtText.h"
#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/ProvisioningTransport.h"

#include <ZelLogger/Logger.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

// Copies `size` bytes of this process's memory at `address` without touching it directly: an
// address that is not mapped fails instead of ending the process.
bool readOwnMemory(const void* address, void* out, std::size_t size) {
    iovec local{out, size};
    iovec remote{const_cast<void*>(address), size};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(size)) return true;
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
        // Where the system offers no such read, the context is taken as the plug-in's word
        // that it points to an object of at least this size.
        std::memcpy(out, address, size);
        return true;
    }
    return false;
}

QString serialText(const ZtpString<unsigned char>& serial) {
    if (serial.data() == nullptr) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(serial.data()), static_cast<qsizetype>(serial.length()));
}

}  // namespace

CTKIP::IZelCtkipProvider* ctkipKeyProviderOf(void* context) {
    if (context == nullptr) return nullptr;
    std::uint64_t mark = 0;
    const auto* place = static_cast<const unsigned char*>(context) + CTKIP::IZelCtkipProvider::kProviderMarkOffset;
    if (!readOwnMemory(place, &mark, sizeof mark) || mark != CTKIP::IZelCtkipProvider::kProviderMark) return nullptr;
    return static_cast<CTKIP::IZelCtkipProvider*>(context);
}

int ProvisionerDelegateCTKIP::runService(const std::string& source, std::string_view activationCode,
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
    // A device's provider context is its own CT-KIP key provider, or null. A plug-in whose
    // context is something else cannot take part in the exchange: refused before anything is
    // sent, never called through a pointer of another kind.
    void* context = tokenManager ? tokenManager->deviceEngine(device) : nullptr;
    CTKIP::IZelCtkipProvider* deviceProvider = ctkipKeyProviderOf(context);
    if (context != nullptr && deviceProvider == nullptr) {
        ZelLogger::Logger::logError(kLibraryCategory,
                                    "CT-KIP refused: the target device offers no CT-KIP key provider");
        throw ProvisionerException(kProvisionerNoDelegate);
    }

    const ZEL::Platform::SecretQByteArray utf8 = password.toUtf8();
    std::shared_ptr<ZelTokenImportData> importData;
    ZtpString<unsigned char> serial;
    const int rc = runService(address, std::string_view(utf8.text().constData(), static_cast<std::size_t>(utf8.size())),
                              deviceProvider, importData, serial);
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
