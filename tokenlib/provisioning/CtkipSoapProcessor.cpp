#include "provisioning/CtkipSoapProcessor.h"

#include "ZEL/SecretMemory.h"
#include "ctkip/ByteText.h"
#include "ctkip/CtkipNamespaces.h"
#include "ctkip/CtkipPDU.h"
#include "ctkip/XmlText.h"
#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/CtkipTransportCodes.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

// The request envelope with its three contents empty.
std::string requestTemplate() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<soapenv:Envelope xmlns:soapenv=\"" + kNsSoap +
           "\" xmlns:xsd=\"" + kNsXsd + "\" xmlns:xsi=\"" + kNsXsi + "\"><soapenv:Body><ClientRequest xmlns=\"" +
           kNsService +
           "\"><AuthData ></AuthData><ProvisioningData></ProvisioningData><Request></Request></ClientRequest>"
           "</soapenv:Body></soapenv:Envelope>";
}

// The envelope carries the authentication text: its copies are wiped when they go.
class WipedText {
public:
    WipedText() = default;
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { ZEL::secureWipe(text.data(), text.size()); }
    // Replaces the text, wiping the one it held.
    void set(std::string next) {
        ZEL::secureWipe(text.data(), text.size());
        text = std::move(next);
    }
    std::string text;
};

}  // namespace

CtkipSoapProcessor::CtkipSoapProcessor(Ctkip4PassProvisioningService* service) : CtkipProcessor(service) {}

int CtkipSoapProcessor::send(const std::string& message) {
    Ctkip4PassProvisioningService* service = provisioningService();
    // The client's own activation code is escaped; the server's text goes back as it came.
    WipedText authData;
    authData.text.assign(service->sessionData()->authData().view());
    if (!service->sessionData()->authDataIsServers()) authData.set(xmlEscapeText(authData.text));

    WipedText document;
    document.set(requestTemplate());
    document.set(xmlSetElementText(document.text, "AuthData", 1, authData.text));
    document.set(xmlSetElementText(document.text, "ProvisioningData", 1,
                                   ctkipMessageBase64(service->provisioningData()->toXml())));
    document.set(xmlSetElementText(document.text, "Request", 1, ctkipMessageBase64(message)));

    CtkipProcessor* next = nextProcessor();
    if (next == nullptr) return kTransportNoNextProcessor;
    return next->send(document.text);
}

int CtkipSoapProcessor::receive(std::string& reply) {
    WipedText response;
    if (CtkipProcessor* next = nextProcessor(); next != nullptr) {
        if (const int rc = next->receive(response.text); rc != 0) return rc;
    }
    Ctkip4PassProvisioningService* service = provisioningService();
    service->provisioningData()->readResponse(response.text);

    WipedText authData;
    authData.set(xmlElementText(response.text, "AuthData", 1));
    if (authData.text.empty()) return kTransportNoAuthDataOrResponse;
    service->sessionData()->setServerAuthData(ZEL::SecretString(authData.text));

    const ZEL::SecretBytes message = xmlElementBytes(response.text, "Response", 1);
    if (message.empty()) return kTransportNoAuthDataOrResponse;
    reply = ctkipTextFromBytes(message);
    return 0;
}

}  // namespace ZEL::Tavolix::CTKIP
