/*
 * Carries a request to the server over HTTP and reads the reply, as the processor behind the SOAP
 * one. Headers are stored by setHeader and written out by send, so they must be set first. send
 * opens the connection and receive closes it, so a send is followed by a receive. Failures come
 * back as transport codes.
 */
#include "provisioning/CtkipHttpProcessor.h"

#include "osservice/HttpHeaderLines.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/CtkipTransportCodes.h"
#include "provisioning/ProvisioningTransport.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

constexpr int kHttpSendAnsweredTwo = 2;

// Hands one header line to the service; the line may carry a secret, so it is built in
// self-wiping text.
bool addHeaderLine(OSService::HttpService& http, std::string_view name, std::string_view value) {
    // A line break inside the value would end the header early and start another, so such a value
    // is refused.
    if (!OSService::isSingleLineValue(value)) return false;
    ZEL::SecretString line;
    // The 4 covers ": " and "\r\n"; reserving the full size up front keeps the text from moving to
    // a larger block as it grows.
    line.reserve(name.size() + value.size() + 4);
    line.append(name);
    line.append(": ");
    line.append(value);
    line.append("\r\n");
    return http.addHeader(line.view()) == 0;
}

}  // namespace

CtkipHttpProcessor::CtkipHttpProcessor(Ctkip4PassProvisioningService* service)
    : CtkipProcessor(service),
      m_http(OSService::processOSServiceFactory(provisioningTransportSettings())
                 ->createHttpService(service->sessionData()->url())) {}

CtkipHttpProcessor::~CtkipHttpProcessor() = default;

void CtkipHttpProcessor::setHeader(const std::string& name, const ZEL::SecretString& value) {
    m_headers.insert_or_assign(name, value);
}

int CtkipHttpProcessor::send(const ZEL::SecretString& request) {
    m_body = request;
    if (!m_http || m_http->open() != 0) return kTransportHttpFailed;
    for (const auto& [name, value] : m_headers) {
        if (!addHeaderLine(*m_http, name, value.view())) return kTransportHttpFailed;
    }
    // Counted from m_body, the same bytes that are sent below.
    if (!addHeaderLine(*m_http, "Content-Length", std::to_string(m_body.size()))) return kTransportHttpFailed;
    m_http->setCertificateMode(provisioningService()->certificateMode());
    const int rc = m_http->send(m_body.view());
    if (rc == 0) return 0;
    return rc == kHttpSendAnsweredTwo ? kTransportSendAnsweredTwo : kTransportHttpFailed;
}

int CtkipHttpProcessor::receive(ZEL::SecretString& reply) {
    if (!m_http) return kTransportHttpFailed;
    const int rc = m_http->receive(reply);
    static_cast<void>(m_http->close());  // closed whatever the read gave; nothing more to report
    return rc == 0 ? 0 : kTransportHttpFailed;
}

}  // namespace ZEL::Tavolix::CTKIP
