#pragma once

// The client side of the four-pass CT-KIP exchange (RFC 4758): ClientHello and ServerHello,
// ClientNonce and ServerFinished, through a SOAP processor and an HTTP processor behind it;
// then the new token from the server's values, its key made by a CT-KIP key provider: the
// software one derives it and the token is handed back with its seed, or a device's own
// provider makes the token inside the device and its serial number is handed back.

#include "ctkip/CtkipPDUClient1.h"
#include "ctkip/CtkipPDUClient2.h"
#include "ctkip/CtkipPDUServer1.h"
#include "ctkip/CtkipPDUServer2.h"
#include "ctkip/CtkipProvisioningData.h"
#include "ctkip/CtkipSessionData.h"
#include "ctkip/ProvisioningRequest.h"
#include "ctkip/ZelDefaultTokenData.h"
#include "plugin/CtkipProvider.h"
#include "provisioning/ProvisioningService.h"

#include <memory>

namespace ZEL::Tavolix::CTKIP {

class CtkipSoapProcessor;
class CtkipHttpProcessor;

// Results of startService and finishService besides 0.
inline constexpr int kProvisioningFailed = 1;         // a status, key, provider or MAC failure
inline constexpr int kProvisioningHttpFailed = 2;     // the HTTP exchange failed
inline constexpr int kProvisioningBadReply = 3;       // a reply without AuthData text or Response
inline constexpr int kProvisioningSendAnsweredTwo = 4;

// The only kind of exchange there is.
inline constexpr int kCtkipFourPass = 0;

class Ctkip4PassProvisioningService : public ProvisioningService {
public:
    // Throws CtkipException "Unsupported CTKIP type" for a kind other than 0. A key provider
    // that comes with the request stays its device plug-in's: the service never destroys it.
    Ctkip4PassProvisioningService(int kind, const ProvisioningRequest& request);
    ~Ctkip4PassProvisioningService() override;
    Ctkip4PassProvisioningService(const Ctkip4PassProvisioningService&) = delete;
    Ctkip4PassProvisioningService& operator=(const Ctkip4PassProvisioningService&) = delete;

    // The exchange, then the software key provider's token. 0, or a result above.
    [[nodiscard]] int startService(std::shared_ptr<ZelTokenImportData>& token) override;
    // The exchange, then the device's key provider makes the token; its serial number.
    [[nodiscard]] int finishService(ZtpString<unsigned char>& serial) override;
    // Asks each message made so far for nothing; changes nothing.
    void reset() override;

    // What the processors read and change.
    CtkipSessionData* sessionData() const { return m_sessionData.get(); }
    CtkipProvisioningData* provisioningData() const { return m_provisioningData.get(); }
    int certificateMode() const { return m_certificateMode; }

private:
    // The passes in order, with the processors' codes; runExchange maps them to results.
    [[nodiscard]] int runExchange();
    [[nodiscard]] int exchangeSteps();
    [[nodiscard]] int sendClientHello();
    [[nodiscard]] int readServerHello();
    [[nodiscard]] int sendClientNonce();
    [[nodiscard]] int encryptClientNonce(ZEL::SecretBytes& encryptedNonce);
    [[nodiscard]] int readServerFinished();
    [[nodiscard]] int buildTokenData();
    void setHeaders(const char* soapAction);

    std::shared_ptr<CtkipPDUClient1> m_clientHello;
    std::shared_ptr<CtkipPDUServer1> m_serverHello;
    std::shared_ptr<CtkipPDUClient2> m_clientNonce;
    std::shared_ptr<CtkipPDUServer2> m_serverFinished;
    std::shared_ptr<CtkipProvisioningData> m_provisioningData;
    std::shared_ptr<CtkipSessionData> m_sessionData;
    std::unique_ptr<CtkipSoapProcessor> m_soap;  // the head of the chain
    std::unique_ptr<CtkipHttpProcessor> m_http;  // behind it
    std::shared_ptr<IZelCtkipProvider> m_keyProvider;
    std::shared_ptr<ZelDefaultTokenData> m_tokenData;
    int m_certificateMode;
};

// A service of `kind` for the request: kind 0 gives the four-pass client; any other kind, or a
// service that cannot be made, an empty owner.
std::shared_ptr<ProvisioningService> createProvisioningService(int kind, const ProvisioningRequest& request);

}  // namespace ZEL::Tavolix::CTKIP
