#include "provisioning/CtkipHttpProcessor.h"

#include "osservice/ProcessOSServiceFactory.h"
#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/CtkipTransportCodes.h"
#include "provisioning/ProvisioningTransport.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

constexpr int kHttpSendAnsweredTwo = 2;

// Hands one header line to the service; the line may carry a secret, so its copy is wiped.
bool addHeaderLine(OSService::HttpService& http, std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size() + 4);
    line.append(name).append(": ").append(value).append("\r\n");
    const bool ok = http.addHeader(line) == 0;
    ZEL::secureWipe(line.data(), line.size());
    return ok;
}

}  // namespace

CtkipHttpProcessor::CtkipHttpProcessor(Ctkip4PassProvisioningService* service)
    : CtkipProcessor(service),
      m_http(OSService::processOSServiceFactory(provisioningTransportSettings())
                 ->createHttpService(service->sessionData()->url())) {}

CtkipHttpProcessor::~CtkipHttpProcessor() { ZEL::secureWipe(m_body.data(), m_body.size()); }

void CtkipHttpProcessor::setHeader(const std::string& name, const ZEL::SecretString& value) {
    m_headers.insert_or_assign(name, value);
}

int CtkipHttpProcessor::send(const std::string& request) {
    ZEL::secureWipe(m_body.data(), m_body.size());
    m_body = request;
    if (!m_http || m_http->open() != 0) return kTransportHttpFailed;
    for (const auto& [name, value] : m_headers) {
        if (!addHeaderLine(*m_http, name, value.view())) return kTransportHttpFailed;
    }
    if (!addHeaderLine(*m_http, "Content-Length", std::to_string(m_body.size()))) return kTransportHttpFailed;
    m_http->setCertificateMode(provisioningService()->certificateMode());
    const int rc = m_http->send(m_body);
    if (rc == 0) return 0;
    return rc == kHttpSendAnsweredTwo ? kTransportSendAnsweredTwo : kTransportHttpFailed;
}

int CtkipHttpProcessor::receive(std::string& reply) {
    if (!m_http) return kTransportHttpFailed;
    const int rc = m_http->receive(reply);
    static_cast<void>(m_http->close());  // closed whatever the read gave; nothing more to report
    return rc == 0 ? 0 : kTransportHttpFailed;
}

}  // namespace ZEL::Tavolix::CTKIP
