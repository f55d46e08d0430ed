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
    // A header value holding CR, LF or NUL (which would end the line and start another of the
    // sender's choosing) fails the send with 11 before anything is sent.
    [[nodiscard]] int send(const ZEL::SecretString& request) override;
    // The whole response body; the request is closed whatever the outcome. 0, or 11.
    [[nodiscard]] int receive(ZEL::SecretString& reply) override;

    // Sets or replaces a header for this and every later request. Values are secrets (the
    // Authorization header carries the authentication text).
    virtual void setHeader(const std::string& name, const ZEL::SecretString& value);

    // The text of the last request sent.
    std::string_view body() const { return m_body.view(); }

private:
    std::map<std::string, ZEL::SecretString> m_headers;
    ZEL::SecretString m_body;
    std::shared_ptr<OSService::HttpService> m_http;
};

}  // namespace ZEL::Tavolix::CTKIP
