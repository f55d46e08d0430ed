#pragma once

// The tail of the CT-KIP processor chain: posts each envelope to the exchange's server through
// the process's HTTP service, with the header lines the client set (in byte order of their
// names) and the body's length, under the exchange's certificate mode.

#include "ZEL/SecretMemory.h"
#include "ctkip/CtkipProcessor.h"
#include "osservice/HttpService.h"

#include <map>
#include <memory>
#include <string>

namespace ZEL::Tavolix::CTKIP {

class CtkipHttpProcessor : public CtkipProcessor {
public:
    // Asks the process's factory for one HTTP service for the exchange's server address, with
    // the provisioning transport's settings.
    explicit CtkipHttpProcessor(Ctkip4PassProvisioningService* service);
    ~CtkipHttpProcessor() override;

    // 0; 11 when opening, a header or the send fails; 14 when the send answers 2.
    [[nodiscard]] int send(const std::string& request) override;
    // The whole response body; the request is closed whatever the outcome. 0, or 11.
    [[nodiscard]] int receive(std::string& reply) override;

    // Sets or replaces a header for this and every later request. Values are secrets (the
    // Authorization header carries the authentication text).
    virtual void setHeader(const std::string& name, const ZEL::SecretString& value);

    // The text of the last request sent.
    const std::string& body() const { return m_body; }

private:
    std::map<std::string, ZEL::SecretString> m_headers;
    std::string m_body;
    std::shared_ptr<OSService::HttpService> m_http;
};

}  // namespace ZEL::Tavolix::CTKIP
