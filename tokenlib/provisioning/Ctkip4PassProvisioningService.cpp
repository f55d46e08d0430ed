/*
 * Runs a four-pass key exchange with a provisioning server and turns the result into a token. The
 * constructor copies the request into session and provisioning data, links a SOAP processor to an
 * HTTP processor and picks a key provider. startService and finishService both go through
 * runExchange, where each reply is kept in a member that later steps read, so the passes must run
 * in order. They differ in the last step: one has the software provider generate the token, the
 * other has the provider derive the key and hands back a serial number.
 */
#include "provisioning/Ctkip4PassProvisioningService.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "ctkip/ByteText.h"
#include "ctkip/ProvisionedTokenData.h"
#include "ctkip/ZelDefaultCtkipProvider.h"
#include "engine/runtime/EngineClock.h"
#include "provisioning/CtkipException.h"
#include "provisioning/CtkipHttpProcessor.h"
#include "provisioning/CtkipSoapProcessor.h"
#include "provisioning/CtkipTransportCodes.h"

#include <new>

namespace ZEL::Tavolix::CTKIP {

namespace {

constexpr const char* kKeyType = "Tavolix-AES";
constexpr const char* kEncryptionAlgorithm = "rsa-1_5";
constexpr const char* kMacAlgorithm = "ct-kip-prf-aes";
constexpr const char* kStatusContinue = "Continue";
constexpr const char* kStatusSuccess = "Success";
constexpr const char* kActionStart = "StartService";
constexpr const char* kActionFinish = "ServerFinished";
constexpr const char* kContentType = "application/vnd.otps.ct-kip";
constexpr const char* kAccept = "application/soap+xml, application/dime, multipart/related, text/*";
constexpr int kStandardFlag = 0;
// The longest serial number a device's token record holds.
constexpr std::size_t kMaxSerialBytes = 32;

// Codes of the nonce encryption, which the exchange reports as a plain failure.
constexpr int kNoServerKey = 4;
constexpr int kProviderRefused = 9;

// The processor chain's codes as the run's results.
int exchangeResult(int code) {
    switch (code) {
        case 0: return 0;
        case kTransportNoAuthDataOrResponse: return kProvisioningBadReply;
        case kTransportHttpFailed: return kProvisioningHttpFailed;
        case kTransportSendAnsweredTwo: return kProvisioningSendAnsweredTwo;
        default: return kProvisioningFailed;
    }
}

// A serial number no device could store or find again: empty, cut by a NUL, or too long.
bool usableSerial(const std::string& keyId) {
    // The limit is inclusive: 32 bytes pass and 33 fail. A std::string can carry a NUL inside its
    // counted length, so the whole text is searched for one.
    return !keyId.empty() && keyId.size() <= kMaxSerialBytes && keyId.find('\0') == std::string::npos;
}

// The request's provider belongs to its device plug-in, which hands the same one out again.
std::shared_ptr<IZelCtkipProvider> keyProviderFor(const ProvisioningRequest& request) {
    if (IZelCtkipProvider* provider = request.ctkipProvider(); provider != nullptr) {
        // The deleter does nothing, so dropping the last shared_ptr leaves the provider alive; its
        // owner must keep it valid for as long as the service lives.
        return std::shared_ptr<IZelCtkipProvider>(provider, [](IZelCtkipProvider*) {});
    }
    return std::make_shared<ZelDefaultCtkipProvider>();
}

}  // namespace

Ctkip4PassProvisioningService::Ctkip4PassProvisioningService(int kind, const ProvisioningRequest& request)
    : m_provisioningData(std::make_shared<CtkipProvisioningData>()),
      m_sessionData(std::make_shared<CtkipSessionData>()),
      m_certificateMode(request.ctkipType()) {
    m_sessionData->setAuthData(request.activationCode());
    // The URL has to be in the session data before the HTTP processor is made below, because that
    // constructor reads it through the service pointer.
    m_sessionData->setUrl(request.serverUrl());
    m_provisioningData->setVersion(request.productVersion());
    m_provisioningData->setManufacturer(request.manufacturer());
    m_provisioningData->setFormFactor(request.formFactor());
    if (kind != kCtkipFourPass) throw CtkipException("Unsupported CTKIP type");
    m_soap = std::make_unique<CtkipSoapProcessor>(this);
    m_http = std::make_unique<CtkipHttpProcessor>(this);
    m_soap->appendProcessor(m_http.get());
    m_keyProvider = keyProviderFor(request);
}

// The head goes first, then the processor behind it; the token data, the key provider, the
// exchange's data and the messages after them.
Ctkip4PassProvisioningService::~Ctkip4PassProvisioningService() {
    // Without these resets m_http would be destroyed before m_soap, in reverse order of
    // declaration, although the head was given a raw pointer to it.
    m_soap.reset();
    m_http.reset();
    m_tokenData.reset();
    m_keyProvider.reset();
}

// Must run before each send, since the HTTP processor writes its stored headers out while sending.
// The second call replaces the values of the first, and authData is read afresh in case a
// processor changed it.
void Ctkip4PassProvisioningService::setHeaders(const char* soapAction) {
    m_http->setHeader("Authorization", m_sessionData->authData());
    m_http->setHeader("SOAPAction", ZEL::SecretString(soapAction));
    m_http->setHeader("Content-Type", ZEL::SecretString(kContentType));
    m_http->setHeader("Accept", ZEL::SecretString(kAccept));
}

int Ctkip4PassProvisioningService::sendClientHello() {
    m_clientHello = std::make_shared<CtkipPDUClient1>(std::vector<std::string>{kKeyType},
                                                      std::vector<std::string>{kEncryptionAlgorithm},
                                                      std::vector<std::string>{kMacAlgorithm});
    const ZEL::SecretString text(m_clientHello->write());
    setHeaders(kActionStart);
    return m_soap->send(text);
}

int Ctkip4PassProvisioningService::readServerHello() {
    ZEL::SecretString text;
    const int rc = m_soap->receive(text);
    // The message is set only after a good receive, so a caller may follow m_serverHello only when
    // the code is 0.
    if (rc == 0) m_serverHello = std::make_shared<CtkipPDUServer1>(std::string(text.view()));
    return rc;
}

// Builds an RSA key from the modulus and exponent in ServerHello, encodes it and has the key
// provider encrypt the nonce with it. encryptedNonce is written only when 0 is returned.
int Ctkip4PassProvisioningService::encryptClientNonce(ZEL::SecretBytes& encryptedNonce) {
    ZEL::SecretBytes encodedKey;
    try {
        Crypto::Gavro_CryptoFactory factory;
        const std::shared_ptr<Crypto::PublicKey> key = factory.createPublicKey(
            Crypto::CRYPTO_RSA_PUBLIC_KEY, m_serverHello->modulus(), m_serverHello->exponent());
        if (!key) return kNoServerKey;
        encodedKey = key->getEncoded();
    } catch (const Crypto::CryptoFactoryException&) {
        return kNoServerKey;  // a modulus and exponent the RSA road refuses
    } catch (const std::bad_alloc&) {
        return kNoServerKey;
    }
    ZtpString<unsigned char> encrypted;
    if (m_keyProvider->encryptNonce(ctkipZtpFromBytes(encodedKey), encrypted, {}) != 0) return kProviderRefused;
    encryptedNonce = ctkipBytesFromZtp(encrypted);
    return 0;
}

int Ctkip4PassProvisioningService::sendClientNonce() {
    ZEL::SecretBytes encryptedNonce;
    if (encryptClientNonce(encryptedNonce) != 0) return kProvisioningFailed;
    m_clientNonce = std::make_shared<CtkipPDUClient2>(m_serverHello->sessionId(), m_serverHello->version(),
                                                      encryptedNonce, m_serverHello->extensionData());
    const ZEL::SecretString text(m_clientNonce->write());
    setHeaders(kActionFinish);
    return m_soap->send(text);
}

int Ctkip4PassProvisioningService::readServerFinished() {
    ZEL::SecretString text;
    const int rc = m_soap->receive(text);
    if (rc == 0) m_serverFinished = std::make_shared<CtkipPDUServer2>(std::string(text.view()));
    return rc;
}

int Ctkip4PassProvisioningService::buildTokenData() {
    // The serial is checked before any token data is made, so a bad keyId leaves m_tokenData
    // untouched.
    if (!usableSerial(m_serverFinished->keyId())) return kProvisioningFailed;
    const ProvisionedTokenDataResult built =
        buildProvisionedTokenData(*m_serverFinished, *m_provisioningData, *engineClock(), m_tokenData);
    return built == ProvisionedTokenDataResult::ok ? 0 : kProvisioningFailed;
}

int Ctkip4PassProvisioningService::runExchange() {
    try {
        return exchangeResult(exchangeSteps());
    } catch (const std::exception&) {
        return kProvisioningFailed;  // nothing the server sends may end the run with an exception
    } catch (const char*) {
        // A thrown string literal does not derive from std::exception, so it needs a handler of
        // its own.
        return kProvisioningFailed;
    }
}

// Once a step gives a nonzero code the later ones are skipped and that code is returned unchanged:
// if readServerHello fails, no nonce is sent. The rc test comes first in each status check because
// the message pointer may be null otherwise.
int Ctkip4PassProvisioningService::exchangeSteps() {
    int rc = sendClientHello();
    if (rc == 0) rc = readServerHello();
    if (rc == 0 && m_serverHello->status() != kStatusContinue) return kProvisioningFailed;
    if (rc == 0) rc = sendClientNonce();
    if (rc == 0) rc = readServerFinished();
    if (rc == 0 && m_serverFinished->status() != kStatusSuccess) return kProvisioningFailed;
    if (rc == 0) rc = buildTokenData();
    return rc;
}

int Ctkip4PassProvisioningService::startService(std::shared_ptr<ZelTokenImportData>& token) {
    if (const int rc = runExchange(); rc != 0) return rc;
    // A device's provider gives null in this cast, so for it the call ends in kProvisioningFailed
    // after the exchange has run.
    auto* software = dynamic_cast<ZelDefaultCtkipProvider*>(m_keyProvider.get());
    if (software == nullptr || !m_tokenData) return kProvisioningFailed;
    // The MAC comes before the nonce here, but after it in deriveKeyAndVerify. Both arguments are
    // made by the same conversion, so swapping them would still compile.
    const int rc = software->generateToken(kStandardFlag, ctkipZtpFromBytes(m_serverFinished->mac()),
                                           ctkipZtpFromBytes(m_serverHello->nonce()), m_tokenData.get(), token);
    return rc == 0 ? 0 : kProvisioningFailed;
}

int Ctkip4PassProvisioningService::finishService(ZtpString<unsigned char>& serial) {
    if (const int rc = runExchange(); rc != 0) return rc;
    if (!m_tokenData) return kProvisioningFailed;
    ZtpString<unsigned char> unused;
    if (m_keyProvider->deriveKeyAndVerify(kStandardFlag, ctkipZtpFromBytes(m_serverHello->nonce()),
                                          ctkipZtpFromBytes(m_serverFinished->mac()), m_tokenData.get(),
                                          unused) != 0) {
        return kProvisioningFailed;
    }
    // The caller's serial is written only after deriveKeyAndVerify has returned 0; on the failure
    // returns above it keeps its old value.
    serial = m_tokenData->serialNumber();
    return 0;
}

void Ctkip4PassProvisioningService::reset() {
    if (m_clientHello) m_clientHello->noOperation();
    if (m_serverHello) m_serverHello->noOperation();
    if (m_clientNonce) m_clientNonce->noOperation();
    if (m_serverFinished) m_serverFinished->noOperation();
}

std::shared_ptr<ProvisioningService> createProvisioningService(int kind, const ProvisioningRequest& request) {
    // Kinds 1 to 5 get past this test but are refused by the constructor, so they too end as null.
    // Exceptions other than CtkipException go on to the caller.
    if (kind < 0 || kind > 5) return nullptr;
    try {
        return std::make_shared<Ctkip4PassProvisioningService>(kind, request);
    } catch (const CtkipException&) {
        return nullptr;
    }
}

}  // namespace ZEL::Tavolix::CTKIP
