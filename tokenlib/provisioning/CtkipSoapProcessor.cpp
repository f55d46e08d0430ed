/*
 * Wraps and unwraps the messages of an exchange by text substitution, between the caller and the
 * next processor in the chain. Sending fills a fixed envelope and passes it on; receiving lets the
 * next processor fetch the body first, then picks elements out of it. Both directions meet in the
 * service's session data, where a reply's authentication text is stored and a request's is looked
 * up, and in its provisioning data.
 */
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

}  // namespace

CtkipSoapProcessor::CtkipSoapProcessor(Ctkip4PassProvisioningService* service) : CtkipProcessor(service) {}

// The envelope carries the authentication text: every text that holds it is self-wiping.
int CtkipSoapProcessor::send(const ZEL::SecretString& message) {
    Ctkip4PassProvisioningService* service = provisioningService();
    // The client's own activation code is escaped; the server's text goes back as it came.
    const ZEL::SecretString sessionAuthData = service->sessionData()->authData();
    const ZEL::SecretString authData =
        service->sessionData()->authDataIsServers() ? sessionAuthData : xmlEscapeSecret(sessionAuthData.view());

    ZEL::SecretString document = xmlSetElementSecret(requestTemplate(), "AuthData", 1, authData.view());
    // Unlike the authentication text, this value and the message go in as base64, whose alphabet
    // has no angle bracket or ampersand, so neither needs escaping.
    document = xmlSetElementSecret(document.view(), "ProvisioningData", 1,
                                   ctkipMessageBase64(service->provisioningData()->toXml()));
    document = xmlSetElementSecret(document.view(), "Request", 1, ctkipMessageBase64(message.view()));

    CtkipProcessor* next = nextProcessor();
    if (next == nullptr) return kTransportNoNextProcessor;
    return next->send(document);
}

int CtkipSoapProcessor::receive(ZEL::SecretString& reply) {
    ZEL::SecretString response;
    if (CtkipProcessor* next = nextProcessor(); next != nullptr) {
        // A failure further down returns here, before the session data, the provisioning data or
        // the reply is touched.
        if (const int rc = next->receive(response); rc != 0) return rc;
    }
    Ctkip4PassProvisioningService* service = provisioningService();
    // Runs ahead of both checks below, so the provisioning data has been handed even a response
    // that is then refused with 10.
    service->provisioningData()->readResponse(response.view());

    ZEL::SecretString authData = xmlElementSecret(response.view(), "AuthData", 1);
    if (authData.empty()) return kTransportNoAuthDataOrResponse;
    service->sessionData()->setServerAuthData(authData);

    // By now the session holds the new authentication text: a 10 from here, unlike the one above,
    // comes after that change.
    const ZEL::SecretBytes message = xmlElementBytes(response.view(), "Response", 1);
    if (message.empty()) return kTransportNoAuthDataOrResponse;
    // The length is passed explicitly, so a zero byte in the decoded message does not cut it
    // short.
    reply.assign(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    return 0;
}

}  // namespace ZEL::Tavolix::CTKIP
